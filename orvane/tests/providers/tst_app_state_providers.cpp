/*
 * Checks the application-state cells held by a ProviderContainer. The container is built either
 * from a start record through buildAppStateOverrides or with each cell's own default. Tests change
 * cells through container.notifier, read them with container.read and count notifications through
 * listen subscriptions, which also keep auto-disposed cells alive. The cells covered are bounded
 * lists, counters, the delay map, external providers, the view mode derived from the view size,
 * and loading flags whose timers must run out.
 */
#include "providers/app_state_overrides.h"
#include "providers/app_state_providers.h"
#include "providers/loading_provider.h"
#include "providers/state_container.h"
#include "providers/view_mode_providers.h"
#include "support/record_printing.h"
#include "support/test_registry.h"
#include "support/timers_run_out.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Upper bound for the wait on the loading flag, well above its one-second minimum.
constexpr int stopTimeoutMs = 10000;

// The payload carries the number, so positions in the bounded list can be checked.
Log line(int number)
{
    return Log{.logLevel = LogLevel::info, .payload = QString::number(number), .dateTime = QString()};
}

ExternalProvider externalProvider(const QString &name, qint64 count)
{
    return ExternalProvider{.name = name, .type = QStringLiteral("Proxy"), .count = count};
}

} // namespace

class TestAppStateProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsStartFromTheStartRecord()
    {
        AppState start;
        start.brightness = Brightness::light;
        start.version = 10;
        start.viewSize = ViewSize{.width = 1280, .height = 800};
        start.providers = {externalProvider(QStringLiteral("geo"), 3)};
        // The start record supplies brightness, version, view size and providers, and the
        // overrides set the other cells shown here.
        ProviderContainer container(buildAppStateOverrides(start));

        QCOMPARE(container.read(initProvider), false);
        QCOMPARE(container.read(currentPageLabelProvider), PageLabel::dashboard);
        QCOMPARE(container.read(systemBrightnessProvider), Brightness::light);
        QCOMPARE(container.read(versionProvider), 10);
        QCOMPARE(container.read(viewSizeProvider), start.viewSize);
        // With overrides the core starts as connecting; without them it is disconnected, as the
        // next test shows.
        QCOMPARE(container.read(coreStatusProvider), CoreStatus::connecting);
        QCOMPARE(container.read(providersProvider), start.providers);
        QVERIFY(!container.read(runTimeProvider).has_value());
        QVERIFY(!container.read(localIpProvider).has_value());
        QCOMPARE(container.read(logsProvider).maxLength(), startLogCapacity);
        QCOMPARE(container.read(requestsProvider).maxLength(), startRequestCapacity);
        QCOMPARE(container.read(trafficsProvider).maxLength(), trafficCapacity);
    }

    void ownBuildsWithoutOverrides()
    {
        ProviderContainer container;

        QCOMPARE(container.read(systemBrightnessProvider), Brightness::dark);
        QCOMPARE(container.read(coreStatusProvider), CoreStatus::disconnected);
        QCOMPARE(container.read(versionProvider), 0);
        QCOMPARE(container.read(coreUnavailableProvider), false);
        QCOMPARE(container.read(bffConfigFetchingProvider), false);
        QCOMPARE(container.read(bffConfigFetchScheduledProvider), 0);
    }

    // 1001 appends into a list that holds 1000 here drop the oldest: [0] is "2" and [999] is
    // "1001".
    void logListKeepsItsCapacity()
    {
        ProviderContainer container(buildAppStateOverrides(AppState()));
        for (int number = 1; number <= 1001; ++number) {
            container.notifier(logsProvider).addLog(line(number));
        }

        const FixedList<Log> logs = container.read(logsProvider);
        QCOMPARE(logs.size(), std::size_t(1000));
        QCOMPARE(logs[0].payload, QStringLiteral("2"));
        QCOMPARE(logs[999].payload, QStringLiteral("1001"));
    }

    void everyAppendNotifiesButAnInPlaceAppendDoesNot()
    {
        ProviderContainer container(buildAppStateOverrides(AppState()));
        int heard = 0;
        Subscription listening = container.listen(logsProvider, [&](const FixedList<Log> &) { ++heard; });

        // Two appends of equal entries still notify twice: appends are not compared.
        container.notifier(logsProvider).addLog(line(1));
        container.notifier(logsProvider).addLog(line(1));
        QCOMPARE(heard, 2);

        // The application's own logger appends to the list the cell holds.
        FixedList<Log> current = container.read(logsProvider);
        current.add(line(2));
        QCOMPARE(heard, 2);
        QCOMPARE(container.read(logsProvider).size(), std::size_t(3));

        // A full set-up replaces the list by a smaller one.
        container.notifier(logsProvider).setState(FixedList<Log>(fullSetupLogCapacity));
        // setState with a new list notifies.
        QCOMPARE(heard, 3);
        QCOMPARE(container.read(logsProvider).maxLength(), fullSetupLogCapacity);
    }

    void trafficSamplesKeepTheirCapacity()
    {
        ProviderContainer container(buildAppStateOverrides(AppState()));
        // 31 samples, one over capacity, so sample 0 drops and [0].up is 1.
        for (int second = 0; second < 31; ++second) {
            container.notifier(trafficsProvider).addTraffic(Traffic{.up = Number(second), .down = Number(0)});
        }
        QCOMPARE(container.read(trafficsProvider).size(), trafficCapacity);
        QCOMPARE(container.read(trafficsProvider)[0].up, Number(1));

        const FixedList<Traffic> before = container.read(trafficsProvider);
        container.notifier(trafficsProvider).clear();

        QVERIFY(container.read(trafficsProvider).isEmpty());
        QCOMPARE(container.read(trafficsProvider).maxLength(), trafficCapacity);
        // The samples a reader holds are not emptied under it.
        QCOMPARE(before.size(), trafficCapacity);
    }

    void connectionListKeepsItsCapacity()
    {
        ProviderContainer container(buildAppStateOverrides(AppState()));
        // 1001 requests, 0 through 1000, into 1000 places: id "0" drops and "1" leads.
        for (int number = 0; number <= 1000; ++number) {
            container.notifier(requestsProvider).addRequest(TrackerInfo{.id = QString::number(number)});
        }
        QCOMPARE(container.read(requestsProvider).size(), std::size_t(1000));
        QCOMPARE(container.read(requestsProvider)[0].id, QStringLiteral("1"));
    }

    void countersYieldTheValueBefore()
    {
        ProviderContainer container;
        // add returns the count before the increment: 0, and the cell then reads 1.
        QCOMPARE(container.notifier(sortNumProvider).add(), 0);
        QCOMPARE(container.read(sortNumProvider), 1);
        QCOMPARE(container.notifier(checkIpNumProvider).add(), 0);
        QCOMPARE(container.notifier(checkIpNumProvider).add(), 1);
        QCOMPARE(container.read(checkIpNumProvider), 2);
        QCOMPARE(container.notifier(bffMeCacheTriggerProvider).add(), 0);
        QCOMPARE(container.notifier(bffRefreshTriggerProvider).add(), 0);
        QCOMPARE(container.read(bffRefreshTriggerProvider), 1);
    }

    void setDelayChangesOnlyOnANewValue()
    {
        ProviderContainer container;
        int heard = 0;
        Subscription listening = container.listen(delayDataSourceProvider, [&](const DelayMap &) { ++heard; });
        const QString url = QStringLiteral("https://probe.example.test/generate_204");

        // None where nothing is stored is no change.
        container.notifier(delayDataSourceProvider).setDelay(Delay{.name = QStringLiteral("HK"), .url = url});
        QCOMPARE(heard, 0);

        const DelayMap empty = container.read(delayDataSourceProvider);
        container.notifier(delayDataSourceProvider)
            .setDelay(Delay{.name = QStringLiteral("HK"), .url = url, .value = 80});
        QCOMPARE(heard, 1);
        QCOMPARE(container.read(delayDataSourceProvider).value(url).value(QStringLiteral("HK")),
                 std::optional<qint64>(80));
        QVERIFY(empty.isEmpty());

        // The same value again is no change.
        container.notifier(delayDataSourceProvider)
            .setDelay(Delay{.name = QStringLiteral("HK"), .url = url, .value = 80});
        QCOMPARE(heard, 1);

        // A failed test is stored as an entry without a value.
        const DelayMap measured = container.read(delayDataSourceProvider);
        // A delay without a value now replaces 80, which is a change. The name stays in the map
        // with an empty value, while the earlier snapshot still holds 80.
        container.notifier(delayDataSourceProvider).setDelay(Delay{.name = QStringLiteral("HK"), .url = url});
        QCOMPARE(heard, 2);
        QVERIFY(container.read(delayDataSourceProvider).value(url).contains(QStringLiteral("HK")));
        QVERIFY(!container.read(delayDataSourceProvider).value(url).value(QStringLiteral("HK")).has_value());
        QCOMPARE(measured.value(url).value(QStringLiteral("HK")), std::optional<qint64>(80));
    }

    void setDelaysStoresABurstAsOneChange()
    {
        ProviderContainer container;
        int heard = 0;
        Subscription listening = container.listen(delayDataSourceProvider, [&](const DelayMap &) { ++heard; });
        const QString url = QStringLiteral("https://probe.example.test/generate_204");
        DelayDataSource &delays = container.notifier(delayDataSourceProvider);
        delays.setDelay(Delay{.name = QStringLiteral("JP"), .url = url, .value = 30});
        QCOMPARE(heard, 1);

        // In order: a line's mark and then its result; an unchanged one among them.
        delays.setDelays({Delay{.name = QStringLiteral("HK"), .url = url, .value = 0},
                          Delay{.name = QStringLiteral("JP"), .url = url, .value = 30},
                          Delay{.name = QStringLiteral("HK"), .url = url, .value = 55}});
        QCOMPARE(heard, 2);
        QCOMPARE(container.read(delayDataSourceProvider).value(url).value(QStringLiteral("HK")),
                 std::optional<qint64>(55));
        QCOMPARE(container.read(delayDataSourceProvider).value(url).value(QStringLiteral("JP")),
                 std::optional<qint64>(30));

        // Nothing new: nobody hears of it.
        delays.setDelays({Delay{.name = QStringLiteral("JP"), .url = url, .value = 30}});
        delays.setDelays({});
        QCOMPARE(heard, 2);
    }

    void setProviderReplacesByName()
    {
        ProviderContainer container({providersProvider.overrideWithValue(
            {externalProvider(QStringLiteral("a"), 1), externalProvider(QStringLiteral("b"), 2)})});
        int heard = 0;
        Subscription listening = container.listen(providersProvider, [&](const QList<ExternalProvider> &) { ++heard; });

        // A null provider and an unknown name "c" change nothing: setProvider only replaces by
        // name and never appends.
        container.notifier(providersProvider).setProvider(std::nullopt);
        container.notifier(providersProvider).setProvider(externalProvider(QStringLiteral("c"), 3));
        QCOMPARE(heard, 0);

        // "b" is replaced in its place, so the order a, b is kept.
        container.notifier(providersProvider).setProvider(externalProvider(QStringLiteral("b"), 20));
        QCOMPARE(heard, 1);
        const QList<ExternalProvider> providers = container.read(providersProvider);
        QCOMPARE(providers.size(), 2);
        QCOMPARE(providers[0].count, 1);
        QCOMPARE(providers[1].count, 20);
    }

    void viewMode_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<ViewMode>("mode");

        // The cut-offs: up to 600 is mobile, up to 840 laptop, above that desktop. So 600.5 is
        // laptop and 840.5 desktop.
        QTest::newRow("zero") << 0.0 << ViewMode::mobile;
        QTest::newRow("600") << 600.0 << ViewMode::mobile;
        QTest::newRow("600.5") << 600.5 << ViewMode::laptop;
        QTest::newRow("601") << 601.0 << ViewMode::laptop;
        QTest::newRow("840") << 840.0 << ViewMode::laptop;
        QTest::newRow("840.5") << 840.5 << ViewMode::desktop;
        QTest::newRow("841") << 841.0 << ViewMode::desktop;
        // Every comparison with NaN is false, so NaN falls through to desktop.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << ViewMode::desktop;
    }

    void viewMode()
    {
        QFETCH(double, width);
        QFETCH(ViewMode, mode);
        ProviderContainer container;
        // Watched from the start, so the derived cells follow the change.
        Subscription watching = container.listen(isMobileViewProvider, [](bool) {});

        container.notifier(viewSizeProvider).setState(ViewSize{.width = width, .height = 700});

        QCOMPARE(container.read(viewModeProvider), mode);
        QCOMPARE(container.read(isMobileViewProvider), mode == ViewMode::mobile);
    }

    void loadingStaysUpForASecond()
    {
        ProviderContainer container;
        QElapsedTimer sinceStart;
        sinceStart.start();
        container.notifier(loadingProvider(LoadingTag::proxies)).start();
        // Stop comes right after start, so the flag stays up until a second has passed since the
        // start.
        container.notifier(loadingProvider(LoadingTag::proxies)).stop();
        QCOMPARE(container.read(loadingProvider(LoadingTag::proxies)), true);

        QTRY_COMPARE_WITH_TIMEOUT(container.read(loadingProvider(LoadingTag::proxies)), false, stopTimeoutMs);
        QVERIFY(sinceStart.elapsed() >= 1000);
    }

    void loadingStartCancelsAWaitingStop()
    {
        ProviderContainer container;
        auto tag = loadingProvider(LoadingTag::profiles);
        int downs = 0;
        Subscription listening = container.listen(tag, [&](bool up) { downs += up ? 0 : 1; });

        container.notifier(tag).start();
        container.notifier(tag).stop();
        // The second start cancels the waiting stop. After all timers run out the flag is still
        // up, and no false was ever heard.
        container.notifier(tag).start();
        QVERIFY(waitUntilTimersRunOut(Loading::minimumShown));

        QCOMPARE(container.read(tag), true);
        QCOMPARE(downs, 0);
    }

    void loadingStopsAtOnceAfterASecond()
    {
        ProviderContainer container;
        auto tag = loadingProvider(LoadingTag::proxies);
        container.notifier(tag).start();
        // A precise timer never ends early: the second has passed.
        QVERIFY(waitUntilTimersRunOut(Loading::minimumShown));

        container.notifier(tag).stop();
        QCOMPARE(container.read(tag), false);

        // Without a start, stop brings the flag down at once.
        container.notifier(loadingProvider(LoadingTag::profiles)).setState(true);
        container.notifier(loadingProvider(LoadingTag::profiles)).stop();
        QCOMPARE(container.read(loadingProvider(LoadingTag::profiles)), false);
    }

    void loadingTagsAreSeparateCells()
    {
        ProviderContainer container;
        container.notifier(loadingProvider(LoadingTag::profiles)).start();

        QCOMPARE(container.read(loadingProvider(LoadingTag::profiles)), true);
        QCOMPARE(container.read(loadingProvider(LoadingTag::proxies)), false);
        // Each tag is its own cell, named after its tag as shown.
        QCOMPARE(loadingProvider(LoadingTag::proxies).toString(),
                 QStringLiteral("loadingProvider(LoadingTag.proxies)"));
    }

    void droppedAutoDisposedCellsStartAgain()
    {
        // The start record sets realTunEnable to true, the value that cell returns to after
        // disposal.
        ProviderContainer container(buildAppStateOverrides(AppState{.realTunEnable = true}));
        {
            Subscription page = container.listen(customerServiceVisibleProvider, [](bool) {});
            Subscription selection =
                container.listen(selectedItemsProvider(QStringLiteral("rules")), [](const QSet<QString> &) {});
            Subscription tun = container.listen(realTunEnableProvider, [](bool) {});
            container.notifier(customerServiceVisibleProvider).setState(true);
            container.notifier(selectedItemsProvider(QStringLiteral("rules"))).setState({QStringLiteral("r1")});
            container.notifier(realTunEnableProvider).setState(false);
        }
        // Kept alive: set while nothing watches, and still set afterwards.
        container.notifier(isUpdatingProvider(QStringLiteral("profile_1"))).setState(true);
        // With the scope's subscriptions gone, disposeUnused drops the auto-disposed cells, which
        // restart from their defaults. The isUpdating cell is kept alive, so it keeps its true,
        // while another key of it reads false.
        container.disposeUnused();

        QCOMPARE(container.read(customerServiceVisibleProvider), false);
        QVERIFY(container.read(selectedItemsProvider(QStringLiteral("rules"))).isEmpty());
        QCOMPARE(container.read(realTunEnableProvider), true);
        QCOMPARE(container.read(isUpdatingProvider(QStringLiteral("profile_1"))), true);
        QCOMPARE(container.read(isUpdatingProvider(QStringLiteral("profile_2"))), false);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_app_state_providers, TestAppStateProviders)
#include "tst_app_state_providers.moc"
