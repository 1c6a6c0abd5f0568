// The customer-service chat's address, the rule that keeps navigations in the view or hands them to the browser,
// and the failures that are not the chat's own.

#include "screens/customer_service/customer_service_rules.h"
#include "support/test_registry.h"

#include <QUrlQuery>

class CustomerServiceRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theChatAddress_data()
    {
        // Each row gives a base address, a website token and a locale, and the exact fully encoded
        // chat address they must give.
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // The scheme in capitals comes out lower-case, and the address is always the base's host
        // with the path /widget, the token first and then the locale.
        QTest::newRow("plain") << "HTTPS://chat.example.com"
                               << "tok"
                               << "zh_CN"
                               << "https://chat.example.com/widget?website_token=tok&locale=zh_CN";
        QTest::newRow("path, query, port, user and fragment go")
            << "http://user:pw@chat.example.com:8080/base/path?a=1#top"
            << "tok"
            << "en"
            << "http://chat.example.com:8080/widget?website_token=tok&locale=en";
        // An empty locale leaves out the locale item altogether, and the base's trailing slash
        // does not double the slash before widget.
        QTest::newRow("empty locale: the token alone") << "https://chat.example.com/"
                                                       << "tok"
                                                       << ""
                                                       << "https://chat.example.com/widget?website_token=tok";
        // Reserved characters in the values are percent-encoded, for example + as %2B, & as %26, =
        // as %3D, space as %20 and é as its UTF-8 bytes, so a token cannot split into extra query
        // items.
        QTest::newRow("values encoded") << "https://chat.example.com"
                                        << "a+b&c=d é"
                                        << "zh CN"
                                        << "https://chat.example.com/widget?website_token=a%2Bb%26c%3Dd%20%C3%A9"
                                           "&locale=zh%20CN";
    }

    void theChatAddress()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, token);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const std::optional<QUrl> url =
            customerServiceChatUrl(BffChatwootConfig{.baseUrl = baseUrl, .websiteToken = token, .locale = locale});
        QVERIFY(url);
        QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
        // Decoding the token back out of the built address must give the input unchanged, so the
        // encoding above round-trips.
        QCOMPARE(QUrlQuery(*url).queryItemValue(QStringLiteral("website_token"), QUrl::FullyDecoded), token);
    }

    void aBaseAddressOtherThanWebGivesNoChat_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("data") << "data:text/html,<h1>x</h1>";
        QTest::newRow("no scheme") << "chat.example.com";
        // A web scheme with an empty host is refused just like a non-web scheme.
        QTest::newRow("web scheme without a host") << "https:///widget";
    }

    void aBaseAddressOtherThanWebGivesNoChat()
    {
        QFETCH(QString, baseUrl);
        QVERIFY(!customerServiceChatUrl(BffChatwootConfig{.baseUrl = baseUrl, .websiteToken = QStringLiteral("t")}));
    }

    void aMissingLocaleIsChinese()
    {
        // When the JSON has no locale key, fromJson fills in zh_CN.
        QCOMPARE(BffChatwootConfig::fromJson(Json{{"base_url", "https://c"}, {"website_token", "t"}}).locale,
                 QStringLiteral("zh_CN"));
    }

    void theNavigationRule_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<ChatNavigation>("expected");
        QTest::newRow("another path of the chat") << "https://chat.example.com/widget/faq" << ChatNavigation::stay;
        QTest::newRow("another port of the chat host") << "https://chat.example.com:8443/x" << ChatNavigation::stay;
        QTest::newRow("host in capitals") << "https://CHAT.example.com/x" << ChatNavigation::stay;
        QTest::newRow("another host") << "https://docs.example.com/a?b=c" << ChatNavigation::openInBrowser;
        QTest::newRow("the chat host over http") << "http://chat.example.com/widget" << ChatNavigation::openInBrowser;
        QTest::newRow("mail") << "mailto:help@example.com" << ChatNavigation::drop;
        QTest::newRow("script") << "javascript:alert(1)" << ChatNavigation::drop;
        QTest::newRow("file") << "file:///etc/passwd" << ChatNavigation::drop;
        QTest::newRow("custom scheme") << "weixin://pay" << ChatNavigation::drop;
        // An empty target counts as staying, so it never reaches the browser.
        QTest::newRow("no address") << "" << ChatNavigation::stay;
    }

    void theNavigationRule()
    {
        QFETCH(QString, target);
        QFETCH(ChatNavigation, expected);
        const QUrl chat(QStringLiteral("https://chat.example.com/widget?website_token=t"));
        QCOMPARE(chatNavigation(chat, QUrl(target)), expected);
    }

    void withoutAChatAddressOnlyWebLinksLeave()
    {
        // With no chat address known, every https link leaves for the browser and other schemes
        // are still dropped.
        QCOMPARE(chatNavigation(std::nullopt, QUrl(QStringLiteral("https://chat.example.com/"))),
                 ChatNavigation::openInBrowser);
        QCOMPARE(chatNavigation(std::nullopt, QUrl(QStringLiteral("tel:123"))), ChatNavigation::drop);
    }

    void benignFailures_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("code");
        // In benignFailures, -1 becomes an unset main-frame flag, 0 becomes false and 1 becomes
        // true.
        QTest::addColumn<int>("mainFrame"); // -1: not told
        QTest::addColumn<bool>("benign");
        const QString chat = QStringLiteral("https://chat.example.com/widget");
        // Each benign row shows one ground on its own: a sub-resource, a cancel or abort code, a
        // stopped connection, code -999, another host or another scheme.
        QTest::newRow("a sub-resource") << "net::ERR_CONNECTION_REFUSED" << chat << -102 << 0 << true;
        QTest::newRow("cancelled by a redirect") << "The operation was Cancelled" << chat << -3 << 1 << true;
        QTest::newRow("aborted") << "net::ERR_ABORTED" << chat << -3 << -1 << true;
        QTest::newRow("connection stopped") << "The connection was stopped" << chat << 0 << -1 << true;
        QTest::newRow("-999") << "whatever" << chat << -999 << -1 << true;
        QTest::newRow("another host") << "net::ERR_NAME_NOT_RESOLVED"
                                      << "https://cdn.example.com/x.js" << -105 << 1 << true;
        QTest::newRow("another scheme") << "net::ERR_FAILED"
                                        << "http://chat.example.com/widget" << -2 << 1 << true;
        // Only a main-frame failure of the chat's own host and scheme is not benign. Its address
        // has no query while the chat address has ?x=1, so the query takes no part in the match.
        QTest::newRow("the chat itself") << "net::ERR_CONNECTION_REFUSED" << chat << -102 << 1 << false;
        // A failure with no address, told to be for the main frame, is also not benign.
        QTest::newRow("no address") << "net::ERR_FAILED"
                                    << "" << -2 << 1 << false;
    }

    void benignFailures()
    {
        QFETCH(QString, description);
        QFETCH(QString, url);
        QFETCH(int, code);
        QFETCH(int, mainFrame);
        QFETCH(bool, benign);
        const WebViewFailure failure{.description = description,
                                     .url = url.isEmpty() ? std::nullopt : std::optional(QUrl(url)),
                                     .code = code,
                                     .isForMainFrame = mainFrame < 0 ? std::nullopt : std::optional(mainFrame == 1)};
        QCOMPARE(isBenignWebViewFailure(failure, QUrl(QStringLiteral("https://chat.example.com/widget?x=1"))), benign);
    }

    void withoutAChatAddressAMainFrameFailureIsTheChats()
    {
        const WebViewFailure failure{.description = QStringLiteral("net::ERR_FAILED"),
                                     .url = QUrl(QStringLiteral("https://chat.example.com/widget")),
                                     .isForMainFrame = true};
        // With no chat address to compare against, a main-frame failure is treated as the chat's
        // own and so is not benign.
        QVERIFY(!isBenignWebViewFailure(failure, std::nullopt));
    }
};

// These tests call only free functions and value types, so the appless main runs them without an
// application object.
ORVANE_QTEST_APPLESS_MAIN(tst_customer_service_rules, CustomerServiceRulesTest)
#include "tst_customer_service_rules.moc"
