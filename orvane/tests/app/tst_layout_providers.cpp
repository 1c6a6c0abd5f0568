// The shell's derived cells: navigation by view width, the dashboard, the exit-address check trigger and the tray.

#include "database_test_support.h"
#include "providers/app_state_providers.h"
#include "providers/layout_providers.h"
#include "providers/navigation.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

QList<PageLabel> labelsOf(const QList<NavigationItem> &items)
{
    QList<PageLabel> labels;
    for (const NavigationItem &item : items)
        labels.append(item.label);
    return labels;
}

// Only the width varies; the height stays at 700.
void setWidth(ProviderContainer &container, double width)
{
    container.notifier(viewSizeProvider).setState(ViewSize{width, 700});
}

void setMode(ProviderContainer &container, Mode mode)
{
    // Replaces only the mode, through copyWith, leaving the rest of the config as it was.
    container.notifier(patchKelvoConfigProvider).update([mode](const KelvoConfig &config) {
        return config.copyWith([mode](KelvoConfig &c) { c.mode = mode; });
    });
}

QStringList groupNames(const QList<Group> &groups)
{
    QStringList names;
    for (const Group &group : groups)
        names.append(group.name);
    return names;
}

void setOpenLogs(ProviderContainer &container, bool on)
{
    container.notifier(appSettingProvider).update([on](const AppSettingProps &props) {
        return props.copyWith([on](AppSettingProps &p) { p.openLogs = on; });
    });
}

} // namespace

class LayoutProvidersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The navigation watches the profile list, which reads the database: one of the test's own.
    void initTestCase()
    {
        // A database of the test's own is installed for the whole case, and removed before the
        // fixture is destroyed.
        m_database = std::make_unique<database_test::DatabaseFixture>();
        setDatabaseOverride(&m_database->database());
    }

    void cleanupTestCase()
    {
        setDatabaseOverride(nullptr);
        m_database.reset();
    }

    void navigationFollowsTheViewWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("openLogs");
        QTest::addColumn<QList<PageLabel>>("expected");
        const QList<PageLabel> main{PageLabel::dashboard, PageLabel::purchase, PageLabel::profile,
                                    PageLabel::customerService};
        // At 600 the layout is a phone, with no logs entry even while openLogs is on. At 601 and
        // above, logs appear only when openLogs is on.
        QTest::newRow("600 is a phone") << 600.0 << true << main;
        QTest::newRow("601 is a desktop") << 601.0 << false << main;
        QTest::newRow("logs on a desktop") << 601.0 << true << (main + QList<PageLabel>{PageLabel::logs});
        // A NaN width must give the desktop layout, logs included.
        QTest::newRow("no number is a desktop") << qQNaN() << true << (main + QList<PageLabel>{PageLabel::logs});
    }

    void navigationFollowsTheViewWidth()
    {
        QFETCH(double, width);
        QFETCH(bool, openLogs);
        QFETCH(QList<PageLabel>, expected);
        ProviderContainer container;
        setWidth(container, width);
        setOpenLogs(container, openLogs);
        QCOMPARE(labelsOf(container.read(currentNavigationItemsStateProvider).value), expected);
    }

    // Each entry's glyph, by its name in the icon font.
    void entriesCarryTheirIcons()
    {
        QStringList icons;
        for (const NavigationItem &item : Navigation::getItems(true))
            icons.append(item.icon);
        // getItems(true) yields six entries: the four main pages plus two more.
        QCOMPARE(icons, (QStringList{"space_dashboard", "payment", "person", "support_agent", "storage", "adb"}));
    }

    void aPageWithoutEntryIsAtIndexZero()
    {
        ProviderContainer container;
        setWidth(container, 1000);
        // resources has no navigation entry, so the index falls back to 0. customerService is the
        // fourth entry, at index 3.
        container.notifier(currentPageLabelProvider).setState(PageLabel::resources);
        QCOMPARE(container.read(navigationStateProvider).currentIndex(), 0);
        container.notifier(currentPageLabelProvider).setState(PageLabel::customerService);
        QCOMPARE(container.read(navigationStateProvider).currentIndex(), 3);
    }

    void contentWidthLeavesOutTheSideBar()
    {
        ProviderContainer container;
        setWidth(container, 1000);
        container.notifier(sideWidthProvider).setState(240);
        // 1000 - 240 gives 760, and the dashboard state uses the same content width.
        QCOMPARE(container.read(contentWidthProvider), 760.0);
        QCOMPARE(container.read(dashboardStateProvider).contentWidth, 760.0);
        QCOMPARE(container.read(overlayTopOffsetProvider), 96.0);
    }

    // Adding the network-detection card before initialisation starts no check; initialisation does.
    void theCheckWaitsForInitialisation()
    {
        ProviderContainer container;
        QList<VM3<bool, int, bool>> seen;
        Subscription subscription = container.listen(
            checkIpProvider, [&seen](const VM3<bool, int, bool> &value) { seen.append(value); }, FireImmediately::yes);
        container.notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &p) { p.dashboardWidgets = {DashboardWidget::networkDetection}; });
        });
        QVERIFY(!seen.isEmpty());
        // No value delivered before initialisation has its first field set, even after the
        // network-detection card is added. Setting initProvider then gives {true, 0, true}.
        QVERIFY(std::none_of(seen.begin(), seen.end(), [](const auto &value) { return value.a; }));
        container.notifier(initProvider).setState(true);
        QCOMPARE(seen.last(), (VM3<bool, int, bool>{true, 0, true}));
    }

    void onlyWhatTheTrayShowsRebuildsIt()
    {
        ProviderContainer container;
        int rebuilt = 0;
        Subscription subscription = container.listen(trayStateProvider, [&rebuilt](const TrayState &) { ++rebuilt; });
        // Read once so the cell is built, and later changes count as rebuilds.
        container.read(trayStateProvider);
        // Toggling ipv6 touches nothing the tray shows, so no rebuild happens. The mode change
        // then rebuilds it exactly once.
        container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &config) {
            return config.copyWith([](KelvoConfig &c) { c.dns.ipv6 = !c.dns.ipv6; });
        });
        QCOMPARE(rebuilt, 0);
        container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &config) {
            return config.copyWith([](KelvoConfig &c) { c.mode = Mode::global; });
        });
        QCOMPARE(rebuilt, 1);
        QCOMPARE(container.read(trayStateProvider).mode, Mode::global);
    }

    // The tray lists the groups shown for the outbound mode, not every group the core reports.
    void theTrayShowsTheGroupsOfTheMode_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("expected");
        // In rule mode only Proxy is listed. Global lists all three, GLOBAL and the hidden one
        // included. Direct lists none.
        QTest::newRow("rule") << Mode::rule << QStringList{"Proxy"};
        QTest::newRow("global") << Mode::global << QStringList{"GLOBAL", "Proxy", "Hidden"};
        QTest::newRow("direct") << Mode::direct << QStringList{};
    }

    void theTrayShowsTheGroupsOfTheMode()
    {
        QFETCH(Mode, mode);
        QFETCH(QStringList, expected);
        ProviderContainer container;
        const Proxy line{.name = QStringLiteral("line"), .type = QStringLiteral("Http")};
        container.notifier(groupsProvider)
            .setState({Group{.all = {line}, .hidden = false, .name = QStringLiteral("GLOBAL")},
                       Group{.all = {line}, .hidden = false, .name = QStringLiteral("Proxy")},
                       Group{.all = {line}, .hidden = true, .name = QStringLiteral("Hidden")}});
        setMode(container, mode);
        QCOMPARE(groupNames(container.read(trayStateProvider).groups), expected);
    }

private:
    std::unique_ptr<database_test::DatabaseFixture> m_database;
};

ORVANE_QTEST_GUILESS_MAIN(tst_layout_providers, LayoutProvidersTest)
#include "tst_layout_providers.moc"
