// The customer-service chat as the screen shows it: the home shell as the application's window on an Xvfb of the
// test's own with a window manager (Debian's openbox), the chat opened, closed and opened again, each time read from
// the X server's root window (what the user sees, not what a widget grab draws). The fixture's chat page has a band
// of #12ab34 across its top; the shell's window keeps its X window throughout. Screenshots land in
// /tmp/grabs/chat-screen.

#include "chat_home_fixture.h"
#include "desktop/x_screen.h"
#include "desktop/xvfb_display.h"
#include "providers/app_state_providers.h"
#include "screens/customer_service/customer_service_page.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kRevealTimeoutMs = 30000;
constexpr QRgb kBand = qRgb(0x12, 0xab, 0x34);

int screenPixelsOf(const QImage &image, const QRect &area, QRgb colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

} // namespace

class CustomerServiceScreenTest : public QObject
{
    Q_OBJECT

private:
    QProcess m_windowManager;
    ChatHomeFixture m_chat;

    // Where the chat's web view lies on the screen.
    QRect chatOnScreen() const
    {
        QWidget *view = m_chat.home->customerServicePage()->webView();
        return view ? QRect(view->mapToGlobal(QPoint(0, 0)), view->size()) : QRect();
    }

    int bandPixelsOnScreen() const
    {
        return screenPixelsOf(xRootScreenshot(), chatOnScreen(), kBand);
    }

    void saveScreen(const QString &name)
    {
        QDir out(QStringLiteral("/tmp/grabs/chat-screen"));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        QVERIFY(xRootScreenshot().save(out.filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_windowManager.waitForStarted(), "openbox is not installed (scripts/install-deps.sh)");
        QTRY_VERIFY_WITH_TIMEOUT(xWindowManagerRunning(), 20000);
        QVERIFY(m_chat.start());
    }

    void cleanupTestCase()
    {
        m_chat.finish();
        m_windowManager.terminate();
        m_windowManager.waitForFinished(5000);
    }

    void init()
    {
        m_chat.beginTest();
    }

    void cleanup()
    {
        m_chat.endTest();
    }

    void theChatShowsOnTheWindowEachTimeItOpens_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        for (const int width : {400, 1200}) {
            for (const bool dark : {false, true})
                QTest::addRow("%d %s", width, dark ? "dark" : "light") << width << dark;
        }
    }

    void theChatShowsOnTheWindowEachTimeItOpens()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
        m_chat.setDark(dark);
        m_chat.open(width, 700);
        const WId window = m_chat.home->winId();
        QVERIFY(xWindowViewable(window));

        QSignalSpy revealed(m_chat.home->customerServicePage(), &CustomerServicePage::revealed);
        m_chat.showChat(true);
        QVERIFY(revealed.count() == 1 || revealed.wait(kRevealTimeoutMs));
        // The band covers the page's width but its margins, 48 pixels high.
        const int band = 48 * (chatOnScreen().width() - 48);
        QTRY_VERIFY_WITH_TIMEOUT(bandPixelsOnScreen() > band / 2, 10000);
        saveScreen(QStringLiteral("opened") + suffix);
        QCOMPARE(m_chat.home->winId(), window);

        m_chat.showChat(false);
        QTRY_COMPARE_WITH_TIMEOUT(bandPixelsOnScreen(), 0, 10000);
        QCOMPARE(m_chat.home->winId(), window);

        m_chat.showChat(true);
        QTRY_VERIFY_WITH_TIMEOUT(bandPixelsOnScreen() > band / 2, 10000);
        saveScreen(QStringLiteral("reopened") + suffix);
        QCOMPARE(m_chat.home->winId(), window);
        QVERIFY(xWindowViewable(window));
    }
};

ORVANE_XVFB_TEST_MAIN(tst_customer_service_screen, CustomerServiceScreenTest)
#include "tst_customer_service_screen.moc"
