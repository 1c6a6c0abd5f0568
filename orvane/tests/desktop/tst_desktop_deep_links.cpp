// Deep links: what reaches the import, what is refused, and what only shows in the log.
#include "common/common_print.h"
#include "desktop/link_import.h"
#include "desktop/link_manager.h"
#include "l10n/app_localizations.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QTest>
#include <QTextDocument>

class DeepLinksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void installConfigLinks_data();
    void installConfigLinks();
    void linksBeforeTheListenerWaitForIt();
    void listeningAgainReplacesTheListener();
    void aFileUrlIsRefusedWithAMessage();
    void otherUrlsAreRefused_data();
    void otherUrlsAreRefused();
    void markupInARefusedUrlIsShownAsText();
    void eachRefusalSaysItsReasonOnce_data();
    void eachRefusalSaysItsReasonOnce();
    void anAcceptedUrlIsImportedOnlyAfterConfirmation();
    void theConfirmationShowsTheUrlEscaped();

private:
    // Runs one link through the listener and the import handler as the application root wires them.
    void open(const QString &link, bool answer);

    QStringList logLines;
    QStringList confirmed;
    QStringList imported;
    QStringList notices;
};

void DeepLinksTest::initTestCase()
{
    commonPrint().setSink([this](LogLevel, const QString &payload, const QString &) { logLines << payload; });
    commonPrint().setAttached(true);
}

void DeepLinksTest::init()
{
    logLines.clear();
    confirmed.clear();
    imported.clear();
    notices.clear();
}

void DeepLinksTest::open(const QString &link, bool answer)
{
    LinkImport import(
        [this, answer](const LinkImport::Confirmation &confirmation) -> QCoro::Task<bool> {
            confirmed << confirmation.message;
            co_return answer;
        },
        [this](const QString &url) { imported << url; }, [this](const QString &message) { notices << message; },
        [] { return QStringLiteral("#5b41e1"); });
    LinkManager links;
    links.initAppLinksListen([&import](const QString &url) { QCoro::waitFor(import.handle(url)); });
    links.deliver(link);
}

void DeepLinksTest::installConfigLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("imported");
    // The profile URL's token never reaches the log.
    QTest::addColumn<QString>("loggedLink");
    QTest::newRow("kelvo, percent-encoded url")
        << "kelvo://install-config?url=https%3A%2F%2Fsub.example.com%2Fp%3Ftoken%3Da%26b%3D1"
        << QStringList{"https://sub.example.com/p?token=a&b=1"} << "kelvo://install-config";
    QTest::newRow("kelvometa") << "kelvometa://install-config?url=http%3A%2F%2F127.0.0.1%3A8080%2Fa.yaml"
                               << QStringList{"http://127.0.0.1:8080/a.yaml"} << "kelvometa://install-config";
    QTest::newRow("trevik, url among other parameters")
        << "trevik://install-config?name=x&url=https%3A%2F%2Fexample.com%2F" << QStringList{"https://example.com/"}
        << "trevik://install-config";
    QTest::newRow("another host") << "kelvo://open-page?url=https%3A%2F%2Fexample.com%2F" << QStringList{}
                                  << "kelvo://open-page";
    QTest::newRow("user info") << "kelvo://user:secret@install-config?url=https%3A%2F%2Fexample.com%2F"
                               << QStringList{"https://example.com/"} << "kelvo://install-config";
    QTest::newRow("no url parameter") << "kelvo://install-config?name=x" << QStringList{} << "kelvo://install-config";
    QTest::newRow("garbage") << "::::" << QStringList{} << "";
}

void DeepLinksTest::installConfigLinks()
{
    QFETCH(QString, link);
    QFETCH(QStringList, imported);
    QFETCH(QString, loggedLink);
    open(link, true);
    QCOMPARE(this->imported, imported);
    QCOMPARE(logLines.filter(QStringLiteral("onAppLink: ")), QStringList{"[APP] onAppLink: " + loggedLink});
    QVERIFY(notices.isEmpty());
}

void DeepLinksTest::linksBeforeTheListenerWaitForIt()
{
    LinkManager links;
    links.deliver(QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fa.example%2F"));
    links.deliver(QString()); // a start without a link
    QStringList received;
    links.initAppLinksListen([&received](const QString &url) { received << url; });
    QCOMPARE(received, QStringList{"https://a.example/"});
    links.deliver(QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fb.example%2F"));
    QCOMPARE(received, (QStringList{"https://a.example/", "https://b.example/"}));
    QVERIFY(logLines.contains(QStringLiteral("[APP] initAppLinksListen")));
}

void DeepLinksTest::listeningAgainReplacesTheListener()
{
    LinkManager links;
    QStringList first, second;
    links.initAppLinksListen([&first](const QString &url) { first << url; });
    links.initAppLinksListen([&second](const QString &url) { second << url; });
    links.deliver(QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fa.example%2F"));
    QVERIFY(first.isEmpty());
    QCOMPARE(second, QStringList{"https://a.example/"});
    links.destroy();
    links.deliver(QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fb.example%2F"));
    QCOMPARE(second.size(), 1);
}

void DeepLinksTest::aFileUrlIsRefusedWithAMessage()
{
    open(QStringLiteral("kelvo://install-config?url=file:///etc/passwd"), true);
    QVERIFY(confirmed.isEmpty());
    QVERIFY(imported.isEmpty());
    QCOMPARE(notices, QStringList{appLocalizations().linkRefusedTip(QStringLiteral("file:///etc/passwd"))});
}

void DeepLinksTest::otherUrlsAreRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file, encoded") << "file%3A%2F%2F%2Fhome%2Fuser%2F.ssh%2Fid_rsa";
    QTest::newRow("data") << "data%3Atext%2Fplain%2Cproxies";
    QTest::newRow("javascript") << "javascript%3Aalert(1)";
    QTest::newRow("ftp") << "ftp%3A%2F%2Fexample.com%2Fa";
    QTest::newRow("http without host") << "http%3A%2F%2F%2Fetc%2Fpasswd";
    QTest::newRow("relative path") << "%2Fetc%2Fpasswd";
    QTest::newRow("empty") << "";
}

void DeepLinksTest::otherUrlsAreRefused()
{
    QFETCH(QString, url);
    open(QStringLiteral("kelvo://install-config?url=") + url, true);
    QVERIFY(confirmed.isEmpty());
    QVERIFY(imported.isEmpty());
    QCOMPARE(notices.size(), 1);
}

void DeepLinksTest::markupInARefusedUrlIsShownAsText()
{
    open(QStringLiteral("kelvo://install-config?url=%3Cimg%20src%3D%22file%3A%2F%2F%2Fa.png%22%3E"), true);
    QCOMPARE(notices,
             QStringList{appLocalizations().linkRefusedTip(QStringLiteral("%3Cimg%20src=%22file:///a.png%22%3E"))});
    QVERIFY(!Qt::mightBeRichText(notices.first()));
}

void DeepLinksTest::eachRefusalSaysItsReasonOnce_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("notice");
    const AppLocalizations &texts = appLocalizations();
    QTest::newRow("another scheme") << "kelvo://install-config?url=ftp%3A%2F%2Fexample.com%2Fa"
                                    << texts.linkRefusedTip(QStringLiteral("ftp://example.com/a"));
    QTest::newRow("quotes") << "kelvo://install-config?url=http%3A%2F%2Fexample.com%2Fsub%3Fname%3D%22a%22"
                            << texts.linkCharactersRefusedTip(QStringLiteral("http://example.com/sub?name=%22a%22"));
    QTest::newRow("quotes as they came") << "kelvo://install-config?url=http://example.com/\"sub\""
                                         << texts.linkCharactersRefusedTip(
                                                QStringLiteral("http://example.com/%22sub%22"));
    QTest::newRow("a space") << "kelvo://install-config?url=https%3A%2F%2Fexample.com%2Fa%20b"
                             << texts.linkCharactersRefusedTip(QStringLiteral("https://example.com/a%20b"));
    QTest::newRow("no host") << "kelvo://install-config?url=http%3A%2F%2F%2Fetc%2Fpasswd"
                             << texts.linkInvalidTip(QStringLiteral("http:///etc/passwd"));
    QTest::newRow("a port out of range") << "kelvo://install-config?url=http%3A%2F%2Fexample.com%3A99999%2F"
                                         << texts.linkInvalidTip(QStringLiteral("http://example.com:99999/"));
}

void DeepLinksTest::eachRefusalSaysItsReasonOnce()
{
    QFETCH(QString, link);
    QFETCH(QString, notice);
    open(link, true);
    QVERIFY(confirmed.isEmpty());
    QVERIFY(imported.isEmpty());
    QCOMPARE(notices, QStringList{notice});
}

void DeepLinksTest::anAcceptedUrlIsImportedOnlyAfterConfirmation()
{
    open(QStringLiteral("kelvo://install-config?url=HTTPS%3A%2F%2Fexample.com%2Fp"), false);
    QCOMPARE(confirmed.size(), 1);
    QVERIFY(imported.isEmpty());
    open(QStringLiteral("kelvo://install-config?url=HTTPS%3A%2F%2Fexample.com%2Fp"), true);
    QCOMPARE(imported, QStringList{"HTTPS://example.com/p"});
}

void DeepLinksTest::theConfirmationShowsTheUrlEscaped()
{
    QString primary = QStringLiteral("#123456");
    LinkImport import({}, {}, {}, [&primary] { return primary; });
    // The colour of the moment the confirmation is built, not of the start: the theme may have changed since.
    primary = QStringLiteral("#5b41e1");
    const QString url = QStringLiteral("https://example.com/?a=<b>&c=\"d\"");
    const LinkImport::Confirmation confirmation = import.confirmation(url);
    const AppLocalizations &texts = appLocalizations();
    QCOMPARE(confirmation.title, texts.add() + texts.profile());
    QCOMPARE(confirmation.message, texts.doYouWantToPass() +
                                       " <span style=\"text-decoration: underline; color: #5b41e1\">"
                                       "https://example.com/?a=&lt;b&gt;&amp;c=&quot;d&quot;</span> " +
                                       texts.create() + texts.profile());
}

ORVANE_QTEST_GUILESS_MAIN(tst_desktop_deep_links, DeepLinksTest)
#include "tst_desktop_deep_links.moc"
