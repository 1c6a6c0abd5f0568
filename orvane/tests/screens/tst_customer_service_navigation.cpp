// The chat's navigations through the hooks its web view calls: only the user's recent gesture lets one link reach
// the browser; pop-ups and main-frame navigations elsewhere made by the page itself go nowhere, logged once a run.

#include "screens/customer_service/customer_service_navigation.h"
#include "support/browser_recorder.h"
#include "support/test_registry.h"

#include <QDesktopServices>

using namespace std::chrono_literals;

namespace {

const QUrl kChat(QStringLiteral("https://chat.example.com/widget?website_token=t"));
const QUrl kElsewhere(QStringLiteral("https://docs.example.com/a"));
const QUrl kChatFaq(QStringLiteral("https://chat.example.com/widget/faq"));

} // namespace

class CustomerServiceNavigationTest : public QObject
{
    Q_OBJECT

private:
    BrowserRecorder m_browser;
    QStringList m_log;
    std::chrono::steady_clock::time_point m_now;
    std::unique_ptr<CustomerServiceNavigation> m_navigation;
    CustomerServiceWebViewHooks m_hooks;

    int refusalsLogged() const
    {
        return int(m_log.filter(QStringLiteral("no user gesture")).size());
    }

    // What the view asks of an event of the page: a main-frame navigation or a new window.
    bool ask(const QString &event, const QUrl &url)
    {
        if (event == QLatin1String("window"))
            return m_hooks.newWindow(url, false);
        return m_hooks.acceptNavigation(url, 0, true);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init()
    {
        m_browser.opened.clear();
        m_log.clear();
        m_navigation = std::make_unique<CustomerServiceNavigation>([this](const QString &line) { m_log << line; },
                                                                   [this] { return m_now; });
        m_navigation->setChatUrl(kChat);
        m_hooks = m_navigation->hooks();
    }

    void withoutAGestureNothingLeavesTheChat_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("pop-ups") << "window";
        QTest::newRow("main frame") << "frame";
    }

    void withoutAGestureNothingLeavesTheChat()
    {
        QFETCH(QString, event);
        for (int i = 0; i < 50; ++i)
            QVERIFY(!ask(event, kElsewhere));
        QVERIFY(m_browser.opened.isEmpty());
        QCOMPARE(refusalsLogged(), 1);
        // The chat's own pages still load in the frame; a pop-up of them needs the user too.
        QVERIFY(m_hooks.acceptNavigation(kChatFaq, 0, true));
        QVERIFY(!m_hooks.newWindow(kChatFaq, false));
    }

    void oneGestureOpensOneLink_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("sinceGestureMs");
        QTest::addColumn<bool>("opens");
        QTest::newRow("pop-up at once") << "window" << 0 << true;
        QTest::newRow("link within the second") << "frame" << 1000 << true;
        QTest::newRow("pop-up after the second") << "window" << 1001 << false;
        QTest::newRow("link after the second") << "frame" << 1500 << false;
    }

    void oneGestureOpensOneLink()
    {
        QFETCH(QString, event);
        QFETCH(int, sinceGestureMs);
        QFETCH(bool, opens);
        m_hooks.userGesture();
        m_now += std::chrono::milliseconds(sinceGestureMs);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!ask(event, QUrl(kElsewhere.toString() + QStringLiteral("?%1").arg(i))));
        QCOMPARE(m_browser.opened,
                 opens ? QList<QUrl>{QUrl(kElsewhere.toString() + QStringLiteral("?0"))} : QList<QUrl>{});
        QCOMPARE(refusalsLogged(), 1);
        // The next gesture opens the next one.
        m_hooks.userGesture();
        QVERIFY(!ask(event, kElsewhere));
        QCOMPARE(m_browser.opened.size(), opens ? 2 : 1);
    }

    void aGestureLetsAPopUpOfTheChatLoadInTheViewAndIsKept()
    {
        m_hooks.userGesture();
        QVERIFY(m_hooks.newWindow(kChatFaq, false));
        QVERIFY(!m_hooks.newWindow(kElsewhere, false));
        QCOMPARE(m_browser.opened, QList<QUrl>{kElsewhere});
        QCOMPARE(refusalsLogged(), 0);
    }
};

ORVANE_QTEST_MAIN(tst_customer_service_navigation, CustomerServiceNavigationTest)
#include "tst_customer_service_navigation.moc"
