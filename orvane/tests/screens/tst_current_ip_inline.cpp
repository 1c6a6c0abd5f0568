// The exit address under the mode switch and its card: what each detection state shows, and when the inline line
// asks for a new check: a change of line to another country (or an unknown one), nothing between two lines of
// the address's country, and a missing address asked for at most once per 2 seconds per line.

#include "lines_fixture.h"
#include "screens/dashboard/current_ip_inline.h"
#include "screens/grid/network_detection_card.h"
#include "support/test_registry.h"
#include "widgets/animated_boxes.h"
#include "widgets/tooltip_text.h"

#include <QLabel>
#include <QTest>

namespace {

// Tests for the exit-address line under the mode switch and for the network detection card. Each
// inline test calls open(), which builds a LinesFixture, sets the system proxy, the detection
// state and the selected line, and only then creates the widget with a clock the test controls.
// Later changes go through the fixture (useLine, setDetection) and make the widget rebuild.
// asked() counts the IP checks requested since its last call by reading the fixture's check
// counter. The card test reads the same fixture state and never creates the inline widget.
const QString japan = QStringLiteral("日本 01");
const QString japanToo = QStringLiteral("Tokyo JP 1");
const QString usa = QStringLiteral("美国 01");
const QString unknown = QStringLiteral("line-x");

// A reachable state with a fixed address and the given country code; the tests vary only the code.
NetworkDetectionState addressIn(const QString &country)
{
    return NetworkDetectionState{.isReachable = true,
                                 .ipInfo = IpInfo{.ip = QStringLiteral("203.0.113.7"), .countryCode = country}};
}

} // namespace

class CurrentIpInlineTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LinesFixture> fixture;
    std::unique_ptr<CurrentIpInline> inlineLine;
    // The widget's first rebuild reads the real clock; the test's clock goes on from there.
    QDateTime now;

    // Replaces the groups with one selector group that holds all four lines, with `line` selected,
    // so each call counts as a change of line.
    void useLine(const QString &line)
    {
        fixture->setGroups(
            {groupOf("Velmora", GroupType::Selector,
                     {lineNamed(japan), lineNamed(japanToo), lineNamed(usa), lineNamed(unknown)}, line)});
    }

    // The checks asked since the last call; each of them a foreground one.
    int asked()
    {
        // Events are processed first, so work the widget has queued is counted before the counter
        // is read.
        QCoreApplication::processEvents();
        const bool foreground = appController().consumeCheckIpForeground();
        const int checks = fixture->container->read(checkIpNumProvider);
        const int asked = checks - m_checks;
        m_checks = checks;
        // A check that arrives without the foreground flag gives -1, so any QCOMPARE against a
        // count fails. Example: a baseline of 3 and a counter of 4 with the flag set gives 1.
        if (asked > 0 && !foreground)
            return -1;
        return asked;
    }
    int m_checks = 0;

    void open(const QString &line, NetworkDetectionState detection, bool systemProxy = true)
    {
        fixture = std::make_unique<LinesFixture>();
        now = QDateTime::currentDateTimeUtc();
        fixture->setSystemProxy(systemProxy);
        fixture->setDetection(detection);
        useLine(line);
        inlineLine = std::make_unique<CurrentIpInline>();
        inlineLine->setClock([this] { return now; });
        // The baseline is taken after the widget is built, so a check asked for while it is built
        // shows up in the first asked(). The missing-address test expects that 1.
        m_checks = fixture->container->read(checkIpNumProvider);
    }

private Q_SLOTS:
    void cleanup()
    {
        // Torn down in the reverse order of creation.
        inlineLine.reset();
        fixture.reset();
    }

    void whatEachStateShows_data()
    {
        QTest::addColumn<bool>("systemProxy");
        QTest::addColumn<NetworkDetectionState>("detection");
        QTest::addColumn<QString>("shown");
        QTest::newRow("checking the address")
            << true << NetworkDetectionState{.isCheckingIpInfo = true} << QStringLiteral("正在验证出口 IP...");
        QTest::newRow("checking with the system proxy off")
            << false << NetworkDetectionState{.isCheckingIpInfo = true} << QString();
        QTest::newRow("no address") << true << NetworkDetectionState{} << QString();
        QTest::newRow("address known") << true << addressIn("JP") << QStringLiteral("🇯🇵 当前ip：203.0.113.7");
        QTest::newRow("address kept with the system proxy off")
            << false << addressIn("US") << QStringLiteral("🇺🇸 当前ip：203.0.113.7");
    }
    void whatEachStateShows()
    {
        QFETCH(bool, systemProxy);
        QFETCH(NetworkDetectionState, detection);
        QFETCH(QString, shown);
        open(japan, detection, systemProxy);
        QCOMPARE(inlineLine->shownText(), shown);
    }

    void aLineInAnotherCountryAsksAtOnce()
    {
        open(japan, addressIn("JP"));
        QCOMPARE(asked(), 0);
        useLine(usa);
        QCOMPARE(asked(), 1);
    }

    void aLineInTheSameCountryAsksNothing()
    {
        // The lowercase code means the test expects the country match to ignore case.
        open(japan, addressIn("jp"));
        useLine(japanToo);
        QCOMPARE(asked(), 0);
    }

    void aLineWithoutCountryAlwaysAsksUnlessACheckRuns()
    {
        open(japan, addressIn("JP"));
        useLine(unknown);
        QCOMPARE(asked(), 1);
        // A check is running. Moving to the japan line and back to the line without a country then
        // asks for nothing.
        fixture->setDetection(NetworkDetectionState{.isCheckingIpInfo = true, .ipInfo = addressIn("JP").ipInfo});
        useLine(japan);
        useLine(unknown);
        QCOMPARE(asked(), 0);
    }

    void aMissingAddressIsAskedOncePerTwoSecondsPerLine()
    {
        open(japan, NetworkDetectionState{.isReachable = true});
        // At t0 the widget asks once because the address is missing.
        QCOMPARE(asked(), 1);
        // Rebuilds within 2 s for the same line ask nothing more.
        now = now.addMSecs(1500);
        fixture->setDetection(NetworkDetectionState{.isReachable = false});
        fixture->setDetection(NetworkDetectionState{.isReachable = true});
        // At t0+1.5 s, two rebuilds are still inside the 2-second window, so nothing is asked.
        QCOMPARE(asked(), 0);
        now = now.addMSecs(600);
        fixture->setDetection(NetworkDetectionState{.isReachable = false});
        // At t0+2.1 s the window has passed, so the rebuild asks again, even though the line is
        // now unreachable.
        QCOMPARE(asked(), 1);
        // A check running asks nothing.
        now = now.addSecs(5);
        // This is 5 s later, so the window is not what holds the check back; the running line
        // check is.
        fixture->setDetection(NetworkDetectionState{.isCheckingLine = true});
        QCOMPARE(asked(), 0);
    }

    void withTheSystemProxyOffNothingIsAsked()
    {
        open(japan, NetworkDetectionState{}, false);
        useLine(usa);
        useLine(unknown);
        QCOMPARE(asked(), 0);
        QCOMPARE(inlineLine->shownText(), QString());
    }

    void theCardInEachState()
    {
        // The card needs only the fixture's state; no inline widget is opened.
        fixture = std::make_unique<LinesFixture>();
        NetworkDetectionCard card;
        card.resize(400, NetworkDetectionCard::cardHeight);
        card.show();
        auto *trailing = card.findChild<FadeThroughBox *>(QStringLiteral("networkDetectionTrailing"));
        auto *leading = card.findChild<QLabel *>(QStringLiteral("networkDetectionLeading"));
        QCOMPARE(card.height(), NetworkDetectionCard::cardHeight);
        // Before any detection, the trailing box shows a child with no name.
        QCOMPARE(trailing->child()->objectName(), QString());
        QCOMPARE(leading->text(), QString(QChar(0xE640)));

        fixture->setDetection(NetworkDetectionState{.isCheckingIpInfo = true});
        QCOMPARE(trailing->child()->objectName(), QStringLiteral("networkDetectionLoading"));

        fixture->setDetection(addressIn("JP"));
        QCOMPARE(trailing->child()->objectName(), QStringLiteral("networkDetectionAddress"));
        // Once the address is known, the trailing child is a TooltipText with the address, and the
        // leading label shows the flag.
        QCOMPARE(static_cast<TooltipText *>(trailing->child())->text(), QStringLiteral("203.0.113.7"));
        QCOMPARE(leading->text(), QStringLiteral("🇯🇵"));
    }
};

ORVANE_QTEST_MAIN(tst_views_current_ip_inline, CurrentIpInlineTest)
#include "tst_current_ip_inline.moc"
