/*
 * Checks the settings cells of a provider container against the stored document they start from,
 * and the saver that writes the whole document back through one debounce. Each test builds a
 * container from buildConfigOverrides of a document. It reads single cells or the assembled
 * configProvider, changes cells through their notifiers, and watches what the saver hands its
 * callback, which Started collects in a list instead of writing anywhere. Qt runs cleanup after
 * each test function, and cleanup requires the shared debouncer to hold no savePreferences call,
 * so each test must end with its save written, flushed or discarded. Some tests also turn the
 * event loop or wait out the debounce to show that nothing arrives late.
 */
#include "common/debouncer.h"
#include "providers/config_overrides.h"
#include "providers/config_saver.h"
#include "providers/settings_providers.h"
#include "providers/state_container.h"
#include "support/posted_events_run.h"
#include "support/record_printing.h"
#include "support/test_registry.h"
#include "support/timers_run_out.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A ceiling for the QTRY waits, not the debounce delay: a QTRY check polls and stops as soon as
// its condition holds, so a passing test never waits this long.
constexpr int saveTimeoutMs = 10000;

// A document that differs from the defaults in every section the running application keeps unchanged, so that a
// save that lost one of them shows.
Config storedDocument()
{
    Config config;
    config.currentProfileId = 7302461927733891073LL;
    config.overrideDns = true;
    config.hotKeyActions = {HotKeyAction{.action = HotAction::mode, .key = 0x7000Fll, .modifiers = {}}};
    config.appSettingProps.locale = QStringLiteral("en");
    config.davProps = DAVProps{.uri = QStringLiteral("https://dav.example.test/"),
                               .user = QStringLiteral("me"),
                               .password = QStringLiteral("secret"),
                               .fileName = QStringLiteral("backup.zip")};
    config.networkProps.systemProxy = false;
    config.vpnProps.ipv6 = true;
    config.themeProps.pureBlack = true;
    config.proxiesStyleProps.sortType = ProxiesSortType::delay;
    config.windowProps.width = 1100;
    config.windowProps.height = 720;
    // Global mode here lets twoQuickChangesSaveOnceWithTheLatestDocument switch it to rule, so the
    // saved document must differ from the stored one in that field.
    config.patchKelvoConfig.mode = Mode::global;
    config.patchKelvoConfig.mixedPort = 7899;
    return config;
}

// The application's start: the container from the stored document, and the saver that writes to a list.
struct Started
{
    // The container is built in the initialiser list before the body runs, so it exists when the
    // saver is constructed over it.
    explicit Started(const Config &config) : container(buildConfigOverrides(config))
    {
        // The callback records each document in the order the saver writes them, so a test counts
        // saves by the list's size and reads their content from it.
        saver = std::make_unique<ConfigSaver>(container, [this](const Config &document) { saves.push_back(document); });
    }

    ProviderContainer container;
    std::vector<Config> saves;
    // Declared last, so it is destroyed first, before the list its callback pushes to and the
    // container it was built on.
    std::unique_ptr<ConfigSaver> saver;
};

} // namespace

class TestSettingsProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // No test leaves a save pending for the next one.
        QVERIFY(!debouncer().isPending(FunctionTag::savePreferences));
    }

    // Building from a document and reading configProvider back must give that same document, and
    // building alone must not count as a change the saver picks up.
    void configEqualsStartDocumentWhenNothingChanged()
    {
        const Config stored = storedDocument();
        Started app(stored);

        QCOMPARE(app.container.read(configProvider), stored);
        // Nothing asks for a save, not even on a later turn of the loop.
        QVERIFY(waitUntilPostedEventsRun());
        QVERIFY(!app.saver->hasPendingSave());
        QVERIFY(app.saves.empty());
    }

    // Each cell is read alone, with no listener on configProvider, so each start value must come
    // from that cell's own field of the document.
    void eachCellStartsFromItsField()
    {
        const Config stored = storedDocument();
        ProviderContainer container(buildConfigOverrides(stored));

        QCOMPARE(container.read(appSettingProvider), stored.appSettingProps);
        QCOMPARE(container.read(windowSettingProvider), stored.windowProps);
        QCOMPARE(container.read(vpnSettingProvider), stored.vpnProps);
        QCOMPARE(container.read(networkSettingProvider), stored.networkProps);
        QCOMPARE(container.read(themeSettingProvider), stored.themeProps);
        QCOMPARE(container.read(currentProfileIdProvider), stored.currentProfileId);
        QCOMPARE(container.read(davSettingProvider), stored.davProps);
        QCOMPARE(container.read(overrideDnsProvider), stored.overrideDns);
        QCOMPARE(container.read(hotKeyActionsProvider), stored.hotKeyActions);
        QCOMPARE(container.read(proxiesStyleSettingProvider), stored.proxiesStyleProps);
        QCOMPARE(container.read(patchKelvoConfigProvider), stored.patchKelvoConfig);
    }

    // With no overrides, each cell builds from its own defaults: the window size is zero and the
    // optional sections are empty.
    void ownBuildsWithoutOverrides()
    {
        ProviderContainer container;
        const Config document = container.read(configProvider);

        QCOMPARE(document.appSettingProps, AppSettingProps());
        QCOMPARE(document.windowProps.width, 0.0);
        QCOMPARE(document.windowProps.height, 0.0);
        // No seed colour, unlike the default of a stored document.
        QVERIFY(!document.themeProps.primaryColor.has_value());
        QVERIFY(defaultThemeProps().primaryColor.has_value());
        QVERIFY(!document.currentProfileId.has_value());
        QVERIFY(!document.davProps.has_value());
        QCOMPARE(document.overrideDns, false);
        QVERIFY(document.hotKeyActions.isEmpty());
        QCOMPARE(document.patchKelvoConfig, KelvoConfig());
    }

    // Two cells change back to back before any timer can run, and the saver must fold them into
    // one save whose document holds both changes.
    void twoQuickChangesSaveOnceWithTheLatestDocument()
    {
        Started app(storedDocument());
        QElapsedTimer sinceLastChange;

        app.container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
            return patch.copyWith([](KelvoConfig &p) { p.mode = Mode::rule; });
        });
        app.container.notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        // The clock starts after the last change, so the elapsed time measures the debounce from
        // that change.
        sinceLastChange.start();
        QVERIFY(app.saver->hasPendingSave());

        QTRY_COMPARE_WITH_TIMEOUT(app.saves.size(), std::size_t(1), saveTimeoutMs);
        // Debounced, not written at once (the timer may run a little early, never by this much).
        QVERIFY(sinceLastChange.elapsed() >= 500);
        QVERIFY(!app.saver->hasPendingSave());

        // The expected document is the stored one with just the two changed fields, so any other
        // field lost or reset fails the comparison.
        Config expected = storedDocument();
        expected.patchKelvoConfig.mode = Mode::rule;
        expected.networkProps.systemProxy = true;
        QCOMPARE(app.saves.front(), expected);
        // The sections nothing changes are written back as they were stored.
        QCOMPARE(app.saves.front().davProps, storedDocument().davProps);
        QCOMPARE(app.saves.front().hotKeyActions, storedDocument().hotKeyActions);
    }

    // Three updates that leave each value equal: a copyWith that changes nothing, the stored
    // profile id set again, and an update that returns an empty optional, which this test expects
    // to count as no change.
    void equalRecordNotifiesNobodyAndSavesNothing()
    {
        Started app(storedDocument());
        int heard = 0;
        // The subscription lives to the end of the test, so any notification from the updates
        // below would be counted.
        Subscription listening = app.container.listen(appSettingProvider, [&](const AppSettingProps &) { ++heard; });

        app.container.notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &) {});
        });
        app.container.notifier(currentProfileIdProvider).setState(storedDocument().currentProfileId);
        app.container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &) {
            return std::optional<KelvoConfig>();
        });

        QCOMPARE(heard, 0);
        QVERIFY(!app.saver->hasPendingSave());
    }

    // Width changes twice, with an explicit saveDebounced after each. The cell's own changes and
    // both calls share one pending save, and only the latest width, 950, is written.
    void windowResizeIsSavedThroughTheSameDebounce()
    {
        Started app(storedDocument());
        app.container.notifier(windowSettingProvider).update([](const WindowProps &props) {
            return props.copyWith([](WindowProps &p) { p.width = 900; });
        });
        app.saver->saveDebounced();
        app.container.notifier(windowSettingProvider).update([](const WindowProps &props) {
            return props.copyWith([](WindowProps &p) { p.width = 950; });
        });
        app.saver->saveDebounced();

        QTRY_COMPARE_WITH_TIMEOUT(app.saves.size(), std::size_t(1), saveTimeoutMs);
        QCOMPARE(app.saves.front().windowProps.width, 950.0);
        QVERIFY(!app.saver->hasPendingSave());
    }

    // flushPendingSave writes the pending document synchronously and returns whether there was one
    // to write.
    void flushWritesThePendingChangeAtOnce()
    {
        Started app(storedDocument());
        app.container.notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &p) { p.autoLaunch = false; });
        });
        QVERIFY(app.saves.empty());

        QVERIFY(app.saver->flushPendingSave());

        // The flush has already called the saver's callback, so the list holds the document
        // without any turn of the event loop.
        QCOMPARE(app.saves.size(), std::size_t(1));
        QCOMPARE(app.saves.front().appSettingProps.autoLaunch, false);
        QVERIFY(!app.saver->hasPendingSave());
        // Nothing is written a second time when the delay has run out.
        QVERIFY(waitUntilTimersRunOut(Debouncer::defaultDuration));
        QCOMPARE(app.saves.size(), std::size_t(1));
        // With nothing pending, a flush writes nothing.
        QVERIFY(!app.saver->flushPendingSave());
        QCOMPARE(app.saves.size(), std::size_t(1));
    }

    // After discardPendingSave, a flush finds nothing and returns false, and waiting out the
    // debounce shows the dropped timer never fires.
    void discardWritesNothing()
    {
        Started app(storedDocument());
        app.container.notifier(themeSettingProvider).update([](const ThemeProps &props) {
            return props.copyWith([](ThemeProps &p) { p.themeMode = ThemeMode::dark; });
        });
        QVERIFY(app.saver->hasPendingSave());

        app.saver->discardPendingSave();
        QVERIFY(!app.saver->flushPendingSave());
        QVERIFY(waitUntilTimersRunOut(Debouncer::defaultDuration));

        QVERIFY(app.saves.empty());
    }

    // saveNow writes synchronously, and the debounced save that the VPN change queued is dropped
    // rather than written a second time.
    void saveNowReplacesThePendingSave()
    {
        Started app(storedDocument());
        app.container.notifier(vpnSettingProvider).update([](const VpnProps &props) {
            return props.copyWith([](VpnProps &p) { p.enable = false; });
        });

        app.saver->saveNow();

        QCOMPARE(app.saves.size(), std::size_t(1));
        QCOMPARE(app.saves.front().vpnProps.enable, false);
        QVERIFY(!app.saver->hasPendingSave());
    }

    // disposeUnused frees only cells with no listener. The saver keeps its listeners on the
    // settings cells, so the changed network cell survives. The discard is there only so that
    // cleanup's check passes.
    void settingsCellsLiveWhileTheSaverListens()
    {
        Started app(storedDocument());
        app.container.notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.autoSetSystemDns = false; });
        });
        app.saver->discardPendingSave();
        app.container.disposeUnused();

        // The change is still held: the cell was not dropped and started again from the stored document.
        QCOMPARE(app.container.read(networkSettingProvider).autoSetSystemDns, false);
    }

    // The opposite case: the bare container has no saver, so once its only listener is gone the
    // overrideDns cell is dropped and rebuilt from the stored true, losing the false that was set.
    void droppedCellStartsAgainFromTheStoredDocument()
    {
        ProviderContainer container(buildConfigOverrides(storedDocument()));
        {
            // The subscription ends at the closing brace, so the cell has no listener when
            // disposeUnused runs.
            Subscription watching = container.listen(overrideDnsProvider, [](bool) {});
            container.notifier(overrideDnsProvider).setState(false);
        }
        container.disposeUnused();

        QCOMPARE(container.read(overrideDnsProvider), true);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_settings_providers, TestSettingsProviders)
#include "tst_settings_providers.moc"
