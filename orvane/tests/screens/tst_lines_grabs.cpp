// Grabs of the line section (12 lines with every delay state, and 5,000 lines) and of the exit-address line and
// card in each detection state, in the light and the dark theme at 400 and 1,200 pixels wide, each hosted in a
// plain window of that width, to be looked at: taken by make grabs (in its folder's lines), skipped by the suite.

#include "lines_fixture.h"
#include "screens/dashboard/current_ip_inline.h"
#include "screens/grid/network_detection_card.h"
#include "screens/lines/dashboard_proxies_section.h"
#include "support/grabs.h"
#include "support/test_registry.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window of the given width on the theme's surface.
struct Host
{
    // Produces grab images per theme-and-width row. Each of three blocks builds a fresh
    // LinesFixture, fills its groups, delays and detection state, mounts the widgets under test in
    // a Host, and saves PNGs named from the block, the variant and the row's suffix. Host owns the
    // window and the column layout, so whatever is added to the column dies with that Host at the
    // end of its scope or loop pass. save shows the window, sets its height, runs pending events
    // so layout and painting happen, and only then grabs.
    QWidget window;
    // Built on the window, so every widget added here becomes a child of the window and is
    // destroyed with the Host.
    QVBoxLayout *column = new QVBoxLayout(&window);

    explicit Host(int width)
    {
        // Auto-fill makes the window paint its Window role, which is set to the theme's surface
        // just below. The margins of the PNG show that colour instead of an unfilled background.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        // The theme is read when the Host is built, so useTheme must already have run; grabs calls
        // it before making any Host.
        palette.setColor(QPalette::Window, Theme::current().scheme().surface);
        window.setPalette(palette);
        column->setContentsMargins(16, 16, 16, 16);
        // The height 200 is only a start: save replaces it before grabbing, and the width set here
        // is kept.
        window.resize(width, 200);
    }

    void save(const QString &name, int height = 0)
    {
        window.show();
        // A height of 0 or less means the window's own size hint, so the 12-line grabs get the
        // content's height. The 5,000-line grabs pass 700 so the scroll area, not the list, bounds
        // the frame.
        window.resize(window.width(), height > 0 ? height : window.sizeHint().height());
        // Lets the show and resize be laid out and painted before grab() reads the pixels.
        QCoreApplication::processEvents();
        // A failed save ends only this helper; QtTest still marks the running test as failed.
        QVERIFY(window.grab().save(grabsFolder(QStringLiteral("lines")) + QLatin1Char('/') + name +
                                   QStringLiteral(".png")));
    }
};

QList<Proxy> namedLines()
{
    // Twelve names. Only the first is built as URLTest; the others become Shadowsocks lines.
    const QStringList names = {"自动选择",
                               "日本 01",
                               "日本 02 IEPL",
                               "美国 01",
                               "香港 01",
                               "新加坡 01",
                               "台湾 01",
                               "韩国 01",
                               "英国 01",
                               "德国 01",
                               "a line with a very long name that is cut",
                               "line-x"};
    QList<Proxy> lines;
    for (const QString &name : names)
        lines.append(lineNamed(name, name == "自动选择" ? QStringLiteral("URLTest") : QStringLiteral("Shadowsocks")));
    return lines;
}

} // namespace

class LinesGrabsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        for (bool dark : {false, true}) {
            for (int width : {400, 1200}) {
                // Row names such as "light_400" or "dark_1200"; the same pair forms the file-name
                // suffix in grabs.
                const QString name = QStringLiteral("%1_%2").arg(dark ? "dark" : "light").arg(width);
                QTest::newRow(qPrintable(name)) << dark << width;
            }
        }
    }

    void grabs()
    {
        ORVANE_GRABS_FOLDER(folder, "lines");
        QFETCH(bool, dark);
        QFETCH(int, width);
        // Must come before any Host, whose constructor reads the current theme's surface colour.
        useTheme(dark);
        // For example dark at 1200 gives "_dark_1200", appended to every file name in this row.
        const QString suffix = QStringLiteral("_%1_%2").arg(dark ? "dark" : "light").arg(width);

        {
            LinesFixture fixture;
            const QList<Proxy> lines = namedLines();
            // The brand group lists all 12 lines with the first as its choice. A second group,
            // named after that first line, holds lines.mid(1, 3), which are indices 1 to 3, with
            // the second of these current.
            fixture.setGroups({groupOf("Velmora", GroupType::Selector, lines, "自动选择"),
                               groupOf("自动选择", GroupType::URLTest, lines.mid(1, 3), "日本 02 IEPL")});
            fixture.container->notifier(runTimeProvider).setState(0);
            fixture.setDetection(NetworkDetectionState{.isReachable = true});
            // Six delays: 31 and 48, 640, 1200, and the values -1 and 0. The other six lines get
            // none, so those rows appear without a delay.
            fixture.setDelay("日本 01", 48);
            fixture.setDelay("日本 02 IEPL", 31);
            fixture.setDelay("美国 01", 640);
            fixture.setDelay("香港 01", -1);
            fixture.setDelay("新加坡 01", 0);
            fixture.setDelay("台湾 01", 1200);
            // One grab per card type, e.g. "section_12_min_light_400"; the Host and section are
            // rebuilt each pass so they read the newly set type.
            for (ProxyCardType type : {ProxyCardType::min, ProxyCardType::shrink, ProxyCardType::expand}) {
                fixture.setCardType(type);
                Host host(width);
                host.column->addWidget(new DashboardProxiesSection);
                host.save(QStringLiteral("section_12_%1").arg(enumName(type)) + suffix);
            }
        }
        {
            LinesFixture fixture;
            // Only "line-0" gets a delay and "line-1" is the group's choice, so the rest of the
            // 5,000 rows have no delay.
            fixture.setGroups({groupOf("Velmora", GroupType::Selector, numberedLines(5000), "line-1")});
            fixture.setDelay("line-0", 88);
            Host host(width);
            auto *scroll = new QScrollArea;
            // Resizable lets the section take the viewport's width while the fixed height of 700
            // keeps most rows off screen.
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(new DashboardProxiesSection);
            host.column->addWidget(scroll);
            host.save(QStringLiteral("section_5000") + suffix, 700);
            // The second grab reuses the same window after scrolling to the bottom, showing the
            // list's last rows.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            host.save(QStringLiteral("section_5000_end") + suffix, 700);
        }
        {
            LinesFixture fixture;
            fixture.setSystemProxy(true);
            fixture.setGroups({groupOf("Velmora", GroupType::Selector, {lineNamed("日本 01")}, "日本 01")});
            // Three states: checking the address info, a default-built state, and reachable with
            // an address and country code. The first string of each pair becomes the file name
            // part.
            const QList<std::pair<QString, NetworkDetectionState>> states = {
                {"checking", NetworkDetectionState{.isCheckingLine = false, .isCheckingIpInfo = true}},
                {"none", NetworkDetectionState{}},
                {"address", NetworkDetectionState{.isReachable = true,
                                                  .ipInfo = IpInfo{.ip = "203.0.113.7", .countryCode = "JP"}}},
            };
            for (const auto &[name, state] : states) {
                fixture.setDetection(state);
                Host host(width);
                host.column->addWidget(new CurrentIpInline);
                host.column->addWidget(new NetworkDetectionCard);
                host.save(QStringLiteral("exit_address_") + name + suffix);
            }
        }
    }
};

ORVANE_QTEST_MAIN(tst_views_lines_grabs, LinesGrabsTest)
#include "tst_lines_grabs.moc"
