// The set-up of the real core from the state container's cells: the current profile with its added rules, the
// TUN state as granted, and a refused TUN request that leaves everything as it was.

#include "app/global_state.h"
#include "app/profile_apply.h"
#include "database_test_support.h"
#include "providers/added_rules_provider.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/scripts_provider.h"
#include "providers/settings_providers.h"
#include "support/real_core_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <memory>

namespace {

// The one rule the overridden added-rules cell returns for any profile id. The tests compare it
// with lastSetupState and expect its MATCH target to appear in the written configuration as Main.
const QList<Rule> userAddedRules{Rule{.id = 1, .value = "DOMAIN,added.example,MATCH"}};

} // namespace

// Each test gets a freshly started real core, a fixture database and a provider container from
// init(). cleanup() tears them down in the reverse order.
class ProfileApplyTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealCoreFixture> m_core;
    // Borrowed from m_core and cleared before m_core is reset, so it never outlives the core it
    // points into.
    CoreController *m_controller = nullptr;
    std::unique_ptr<database_test::DatabaseFixture> m_database;
    std::unique_ptr<ProviderContainer> m_container;
    // Released first in cleanup(), before the container whose cell it listens to.
    Subscription m_patchWatch;
    // Counts addCheckIp calls made through hooks().
    int m_checks = 0;
    // Records the tunEnable argument of every admin request made through hooks(), in order.
    QList<bool> m_adminRequests;

    // The hooks answer the admin request at once with `granted`, without any prompt, and count IP
    // checks on this object. They capture `this`, so they must not outlive the test.
    SetupConfigHooks hooks(bool granted)
    {
        return SetupConfigHooks{
            .requestAdmin = [this, granted](bool tunEnable) -> QCoro::Task<bool> {
                m_adminRequests.append(tunEnable);
                co_return granted;
            },
            .addCheckIp = [this] { ++m_checks; },
        };
    }

private Q_SLOTS:
    void init()
    {
        m_core = std::make_unique<RealCoreFixture>();
        m_controller = &m_core->core();
        m_database = std::make_unique<database_test::DatabaseFixture>();
        // Set before the profile is stored below, so the store goes to the fixture's database
        // rather than the application's.
        setDatabaseOverride(&m_database->database());
        // No scripts, and the fixed added rules for any id. Profile 1 is made current, matching
        // the profile stored next.
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{scriptsProvider.overrideWithValue({}),
                                  addedRuleStreamProvider.overrideWith([](const qint64 &) { return userAddedRules; }),
                                  currentProfileIdProvider.overrideWithValue(std::optional<qint64>(1))});
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("p1");
        // Its file is there: nothing is downloaded.
        profile.url = QStringLiteral("http://127.0.0.1:9/p1");
        // A fixed, nonzero update date. A later test makes lastSetupState's copy of it differ, to
        // show that a changed profile date counts as a change.
        profile.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1714560000000);
        // The stored profile must exist before any set-up reads the current profile. A failure is
        // reported with its error text.
        const auto stored = outcomeOf(m_container->notifier(profilesProvider).setAndReorder({profile}));
        QVERIFY2(stored.value, qPrintable(stored.errorText()));
        // Profile 1's file is written directly, so the set-up reads it from disk.
        QVERIFY(writeFile(appPath().getProfilePath(1), smallProfile));
        // Held as the application's cells are while it runs.
        m_patchWatch = m_container->listen(patchKelvoConfigProvider, [](const KelvoConfig &) {});
        // TUN is requested in the patched settings, which is why the set-up asks for admin rights,
        // with true, in the tests below.
        m_container->notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
            KelvoConfig changed = patch;
            changed.tun.enable = true;
            changed.mixedPort = 0;
            return changed;
        });
        const QString failure = m_core->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Counters and the process-wide lastSetupState are cleared after start(), so each test
        // sees only the calls it makes itself. Without this, an earlier test's state would leak
        // into later ones.
        m_checks = 0;
        m_adminRequests.clear();
        globalState().lastSetupState.reset();
    }

    // Reverse of init(). The database override is cleared before the database it points to is
    // destroyed.
    void cleanup()
    {
        m_patchWatch = {};
        m_container.reset();
        setDatabaseOverride(nullptr);
        m_database.reset();
        m_controller = nullptr;
        m_core.reset();
    }

    void setsTheCoreUpWithTheCurrentProfile()
    {
        const auto done = outcomeOf(setupConfigFromState(*m_container, *m_controller, hooks(true)));
        QVERIFY2(done.value, qPrintable(done.errorText()));
        // Exactly one admin request, asking for TUN on, as the patch in init() set it.
        QCOMPARE(m_adminRequests, QList<bool>{true});
        // A successful set-up makes exactly one IP check.
        QCOMPARE(m_checks, 1);
        QVERIFY(globalState().lastSetupState);
        QCOMPARE(globalState().lastSetupState->addedRules, userAddedRules);
        const QByteArray written = readFile(appPath().configFilePath());
        // The added rule's MATCH target is written out as the profile's group, Main.
        QVERIFY(written.contains("\"DOMAIN,added.example,Main\""));
        // TUN was asked for but not granted: the configuration goes out without it.
        QVERIFY2(written.contains("tun:\n  enable: false\n"), written.left(2000).constData());
        // The core itself has loaded the profile, not just the file on disk.
        const auto proxies = outcomeOf(m_controller->getProxies());
        QVERIFY(proxies.value && proxies.value->all.contains("Main"));
    }

    void applyingOnlyWhatChangedUnlessForced()
    {
        int refreshes = 0;
        int pushes = 0;
        // The hooks are built fresh for each call. All of them count into the same locals by
        // reference.
        const auto applyHooks = [&] {
            return ApplyProfileHooks{.setup = hooks(true),
                                     .refreshFromCore = [&]() -> QCoro::Task<void> {
                                         ++refreshes;
                                         co_return;
                                     },
                                     .scheduleLivePush = [&] { ++pushes; }};
        };
        // Nothing pushed yet: an ordinary apply has nothing to compare with and does nothing.
        QVERIFY(outcomeOf(applyProfile(*m_container, *m_controller, {}, applyHooks())).value);
        // No configuration file exists, so nothing was set up.
        QVERIFY(!QFile::exists(appPath().configFilePath()));
        QCOMPARE(pushes, 0);

        // A forced apply sets up regardless: it refreshes once and schedules one live push.
        QVERIFY(outcomeOf(applyProfile(*m_container, *m_controller, {.force = true}, applyHooks())).value);
        QVERIFY(QFile::exists(appPath().configFilePath()));
        QCOMPARE(refreshes, 1);
        QCOMPARE(pushes, 1);

        // Straight after a forced apply, nothing differs from lastSetupState, so no refresh
        // follows.
        QVERIFY(outcomeOf(applyProfile(*m_container, *m_controller, {}, applyHooks())).value);
        QCOMPARE(refreshes, 1);

        // The last push was of an older file of the profile.
        globalState().lastSetupState->profileLastUpdateDate = 1;
        // Only the date now differs from the current profile's, and that alone is enough for a
        // refresh and a push.
        QVERIFY(outcomeOf(applyProfile(*m_container, *m_controller, {}, applyHooks())).value);
        QCOMPARE(refreshes, 2);
        QCOMPARE(pushes, 2);
    }

    void aFailedApplyIsReportedAndTheCoreKeepsItsConfiguration()
    {
        // A good configuration is loaded first, so the failure below can be checked against it.
        QVERIFY(outcomeOf(applyProfile(*m_container, *m_controller, {.force = true}, {.setup = hooks(true)})).value);
        // Malformed YAML now replaces the profile's file.
        QVERIFY(writeFile(appPath().getProfilePath(1), "proxies: [ {name: x\n"));
        int refreshes = 0;
        int pushes = 0;
        ApplyProfileHooks applyHooks{.setup = hooks(true),
                                     .refreshFromCore = [&]() -> QCoro::Task<void> {
                                         ++refreshes;
                                         co_return;
                                     },
                                     .scheduleLivePush = [&] { ++pushes; }};
        // Without throwOnError, the failed apply still comes back as success. It makes no refresh,
        // but it does schedule a push.
        QVERIFY(
            outcomeOf(applyProfile(*m_container, *m_controller, {.force = true, .showUserError = false}, applyHooks))
                .value);
        QCOMPARE(refreshes, 0);
        QCOMPARE(pushes, 1);
        // With throwOnError, the parse error reaches the caller and no further push is scheduled.
        const auto passedOn = outcomeOf(applyProfile(
            *m_container, *m_controller, {.force = true, .showUserError = false, .throwOnError = true}, applyHooks));
        QVERIFY2(passedOn.errorText().startsWith("YAML syntax error"), qPrintable(passedOn.errorText()));
        QCOMPARE(pushes, 1);
        // After both failures, the core still serves the group of the earlier good configuration.
        const auto proxies = outcomeOf(m_controller->getProxies());
        QVERIFY(proxies.value && proxies.value->all.contains("Main"));
    }

    void switchingToGlobalMakesGlobalTheCurrentGroup()
    {
        // Mode direct leaves the current profile without a current group. Mode global then sets
        // the group to GLOBAL.
        QVERIFY(outcomeOf(changeMode(*m_container, Mode::direct)).value);
        QCOMPARE(m_container->read(patchKelvoConfigProvider).mode, Mode::direct);
        QCOMPARE(m_container->read(currentProfileProvider)->currentGroupName, std::nullopt);
        QVERIFY(outcomeOf(changeMode(*m_container, Mode::global)).value);
        QCOMPARE(m_container->read(patchKelvoConfigProvider).mode, Mode::global);
        QCOMPARE(m_container->read(currentProfileProvider)->currentGroupName, std::optional<QString>("GLOBAL"));
    }

    void theLivePushRestartsTheCoreOnlyWhenTunRightsChangedWhileRunning_data()
    {
        // running: whether runTime is given a value; grantNow: what requestAdmin sets
        // realTunEnable to; restarted: whether a core restart is expected.
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("grantNow");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("stopped, granted now") << false << true << false;
        QTest::newRow("running, nothing changed") << true << false << false;
        QTest::newRow("running, granted now") << true << true << true;
    }

    void theLivePushRestartsTheCoreOnlyWhenTunRightsChangedWhileRunning()
    {
        QFETCH(bool, running);
        QFETCH(bool, grantNow);
        QFETCH(bool, restarted);
        // A full set-up first, with admin rights granted, as the starting point for each row.
        QVERIFY(outcomeOf(setupConfigFromState(*m_container, *m_controller, hooks(true))).value);
        // Keeps realTunEnable listened, so the value the admin hook writes is kept for the push to
        // read.
        const Subscription keepTun = m_container->listen(realTunEnableProvider, [](bool) {});
        if (running)
            m_container->notifier(runTimeProvider).setState(0);
        int restarts = 0;
        int checks = 0;
        // The hook grants the request and flips realTunEnable to grantNow. Only the row that is
        // running and flips it to true expects a restart.
        LivePushHooks push{.requestAdmin = [&](bool) -> QCoro::Task<bool> {
                               m_container->notifier(realTunEnableProvider).setState(grantNow);
                               co_return true;
                           },
                           .restartCore = [&]() -> QCoro::Task<void> {
                               ++restarts;
                               co_return;
                           },
                           .addCheckIp = [&] { ++checks; }};
        const auto pushed = outcomeOf(pushLiveSettings(*m_container, *m_controller, true, push));
        QVERIFY2(pushed.value, qPrintable(pushed.errorText()));
        // A restart replaces the IP check: a row gets one or the other, never both.
        QCOMPARE(restarts, restarted ? 1 : 0);
        QCOMPARE(checks, restarted ? 0 : 1);
        // With its third argument false, the push makes no further IP check in any row.
        QVERIFY(outcomeOf(pushLiveSettings(*m_container, *m_controller, false, push)).value);
        QCOMPARE(checks, restarted ? 0 : 1);
    }

    void fullSetupWaitsForTheStartUpChain()
    {
        int applies = 0;
        // Keeps the delay cell listened, so the state set next is held until fullSetup clears it.
        const Subscription keepDelays = m_container->listen(delayDataSourceProvider, [](const DelayMap &) {});
        m_container->notifier(delayDataSourceProvider).setState(DelayMap{{"http://t", {{"a", 5}}}});
        // Before initProvider is true, fullSetup applies nothing and leaves the delays as they
        // are.
        fullSetup(*m_container, [&] { ++applies; });
        QCOMPARE(applies, 0);
        QCOMPARE(m_container->read(delayDataSourceProvider).size(), 1);
        // Once initialised, fullSetup applies once, empties the delays and sizes the logs and
        // requests lists to 500 entries each.
        m_container->notifier(initProvider).setState(true);
        fullSetup(*m_container, [&] { ++applies; });
        QCOMPARE(applies, 1);
        QVERIFY(m_container->read(delayDataSourceProvider).isEmpty());
        QCOMPARE(m_container->read(logsProvider).maxLength(), std::size_t(500));
        QCOMPARE(m_container->read(requestsProvider).maxLength(), std::size_t(500));
    }

    void aRestartTakingOverLeavesEverythingAsItWas()
    {
        // The request is refused, yet the call reports success. It writes no configuration,
        // records no setup state and makes no IP check.
        const auto done = outcomeOf(setupConfigFromState(*m_container, *m_controller, hooks(false)));
        QVERIFY2(done.value, qPrintable(done.errorText()));
        QVERIFY(!QFile::exists(appPath().configFilePath()));
        QVERIFY(!globalState().lastSetupState);
        QCOMPARE(m_checks, 0);
    }
};

// Builds the test's main() without a GUI application.
ORVANE_QTEST_GUILESS_MAIN(tst_profile_apply, ProfileApplyTest)
#include "tst_profile_apply.moc"
