// The run-state, profile and setup cells: what counts as running, which changes reach the system-proxy manager and
// the live core update, the current profile, and the setup state with its fallbacks.

#include "database/database.h"
#include "database_test_support.h"
#include "providers/added_rules_provider.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/scripts_provider.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"

#include <QTest>

// Lets the data columns below carry std::optional<qint64>, so that QTest::addColumn and QFETCH can
// pass "no run time" and "no current id" as values of their own.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Builds a profile whose fields the tests check later. Each id gets label "p<id>", one selected
// group, the fixed update time 1714560000000 ms and the script overwrite type. So the setup state
// of a found profile reports exactly that time and type, and selectedMapProvider is non-empty only
// when a profile is found.
Profile profileRecord(qint64 id, std::optional<qint64> scriptId = std::nullopt)
{
    Profile made;
    made.id = id;
    made.label = QStringLiteral("p%1").arg(id);
    made.url = QStringLiteral("http://127.0.0.1/%1").arg(id);
    made.scriptId = scriptId;
    made.selectedMap = {{"Main", "line-a"}};
    made.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1714560000000);
    made.overwriteType = OverwriteType::script;
    return made;
}

// The only stored script, id 7: profileRecord(1, 7) finds it, while a profile pointing at script 8
// finds none.
const Script stored{.id = 7, .label = "s", .lastUpdateTime = QDateTime::fromMSecsSinceEpoch(0)};
// Returned by the overridden rule stream for every profile id, stored or not.
const QList<Rule> addedRules{Rule{.id = 1, .value = "DOMAIN,example.com,DIRECT"}};

// Asks the container for the provider's future and blocks until it completes, returning its data,
// so async cells can be compared like plain values.
template <class P>
typename P::Data settle(ProviderContainer &container, const P &provider)
{
    auto task = container.future(provider);
    return QCoro::waitFor(std::move(task));
}

} // namespace

class RunStateProvidersTest : public QObject
{
    Q_OBJECT

private:
    // Made fresh in init for each test; container stays empty until start() builds it.
    std::unique_ptr<database_test::DatabaseFixture> database;
    std::unique_ptr<ProviderContainer> container;

    // The overrides fix the scripts to {stored}, the added rules to addedRules for any id, and the
    // current profile id to currentId. The profiles are then written through the notifier and
    // awaited, so every read afterwards sees them.
    void start(const QList<Profile> &profiles, std::optional<qint64> currentId)
    {
        container = std::make_unique<ProviderContainer>(
            std::vector<Override>{scriptsProvider.overrideWithValue({stored}),
                                  addedRuleStreamProvider.overrideWith([](const qint64 &) { return addedRules; }),
                                  currentProfileIdProvider.overrideWithValue(currentId)});
        QCoro::waitFor(container->notifier(profilesProvider).setAndReorder(profiles));
    }

private Q_SLOTS:
    void init()
    {
        database = std::make_unique<database_test::DatabaseFixture>();
        setDatabaseOverride(&database->database());
    }

    // Torn down in the reverse order of set-up: the container, then the database override, then
    // the database.
    void cleanup()
    {
        container.reset();
        setDatabaseOverride(nullptr);
        database.reset();
    }

    // Only the absence of a run time means stopped: a run time of 0 still counts as running.
    void aSetRunTimeMeansRunning_data()
    {
        QTest::addColumn<std::optional<qint64>>("runTime");
        QTest::addColumn<bool>("running");
        QTest::newRow("none") << std::optional<qint64>() << false;
        QTest::newRow("zero") << std::optional<qint64>(0) << true;
        QTest::newRow("later") << std::optional<qint64>(5300) << true;
    }

    void aSetRunTimeMeansRunning()
    {
        QFETCH(std::optional<qint64>, runTime);
        QFETCH(bool, running);
        ProviderContainer cells;
        cells.notifier(runTimeProvider).setState(runTime);
        QCOMPARE(cells.read(isStartProvider), running);
        QCOMPARE(cells.read(proxyStateProvider).isStart, running);
    }

    // The route mode and the DNS switch are not inputs of the proxy state, so listeners hear
    // nothing. The bypass domains and the mixed port each fire once, giving 2. The domains keep
    // the order they were given in.
    void proxyStateFollowsOnlyItsInputs()
    {
        ProviderContainer cells;
        int heard = 0;
        Subscription listening = cells.listen(proxyStateProvider, [&](const ProxyState &) { ++heard; });
        cells.notifier(networkSettingProvider).update([](const NetworkProps &p) {
            return p.copyWith([](NetworkProps &n) {
                n.routeMode = RouteMode::bypassPrivate;
                n.autoSetSystemDns = false;
            });
        });
        QCOMPARE(heard, 0);
        cells.notifier(networkSettingProvider).update([](const NetworkProps &p) {
            return p.copyWith([](NetworkProps &n) { n.bypassDomain = {"b", "a"}; });
        });
        cells.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &p) {
            return p.copyWith([](KelvoConfig &k) { k.mixedPort = 17890; });
        });
        QCOMPARE(heard, 2);
        const ProxyState state = cells.read(proxyStateProvider);
        QCOMPARE(state.bassDomain, (QList<QString>{"b", "a"}));
        QCOMPARE(state.port, 17890);
        QCOMPARE(state.systemProxy, NetworkProps().systemProxy);
    }

    // Route mode, user agent and SOCKS port leave the update parameters alone. Mode and route
    // address, changed in one update, fire once. The route address set in the config does not come
    // through: the parameters report auto-route on and no route addresses.
    void updateParamsIgnoreOtherSettings()
    {
        ProviderContainer cells;
        int heard = 0;
        Subscription listening = cells.listen(updateParamsProvider, [&](const UpdateParams &) { ++heard; });
        cells.notifier(networkSettingProvider).update([](const NetworkProps &p) {
            return p.copyWith([](NetworkProps &n) { n.routeMode = RouteMode::bypassPrivate; });
        });
        cells.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &p) {
            return p.copyWith([](KelvoConfig &k) {
                k.globalUa = QStringLiteral("x");
                k.socksPort = 1081;
            });
        });
        QCOMPARE(heard, 0);
        cells.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &p) {
            return p.copyWith([](KelvoConfig &k) {
                k.mode = Mode::global;
                k.tun.routeAddress = {"10.0.0.0/8"};
            });
        });
        QCOMPARE(heard, 1);
        const UpdateParams params = cells.read(updateParamsProvider);
        QCOMPARE(params.mode, Mode::global);
        QVERIFY(params.tun.autoRoute);
        QVERIFY(params.tun.routeAddress.isEmpty());
    }

    // With TUN enabled but nothing running the pair reads {false, true}; a run time of 0 turns the
    // first value true as well.
    void autoSetSystemDnsNeedsARunningProxyWithTun()
    {
        ProviderContainer cells;
        cells.notifier(realTunEnableProvider).setState(true);
        QCOMPARE(cells.read(autoSetSystemDnsStateProvider), (VM2<bool, bool>{false, true}));
        cells.notifier(runTimeProvider).setState(0);
        QCOMPARE(cells.read(autoSetSystemDnsStateProvider), (VM2<bool, bool>{true, true}));
    }

    void theCurrentProfile_data()
    {
        QTest::addColumn<std::optional<qint64>>("currentId");
        QTest::addColumn<bool>("found");
        QTest::newRow("no current id") << std::optional<qint64>() << false;
        QTest::newRow("id of no profile") << std::optional<qint64>(99) << false;
        QTest::newRow("stored profile") << std::optional<qint64>(2) << true;
    }

    // A profile counts as current only when the current id names a stored profile. Both a missing
    // id and id 99 give no profile and an empty selected map.
    void theCurrentProfile()
    {
        QFETCH(std::optional<qint64>, currentId);
        QFETCH(bool, found);
        start({profileRecord(1), profileRecord(2)}, currentId);
        const std::optional<Profile> current = container->read(currentProfileProvider);
        QCOMPARE(current.has_value(), found);
        if (found)
            QCOMPARE(current->id, 2);
        QCOMPARE(container->read(selectedMapProvider).isEmpty(), !found);
    }

    // With no profile id every profile field falls back (no id, no update time, standard
    // overwrite, no script, no rules). The override-DNS switch set here still reaches the state,
    // and the DNS stays the default config's.
    void setupStateWithoutAProfileFallsBack()
    {
        start({}, std::nullopt);
        container->notifier(overrideDnsProvider).setState(true);
        const SetupState state = settle(*container, setupStateProvider(std::nullopt));
        QCOMPARE(state.profileId, std::optional<qint64>());
        QCOMPARE(state.profileLastUpdateDate, std::optional<qint64>());
        QCOMPARE(state.overwriteType, OverwriteType::standard);
        QCOMPARE(state.script, std::optional<Script>());
        QVERIFY(state.addedRules.isEmpty());
        QVERIFY(state.overrideDns);
        QCOMPARE(state.dns, KelvoConfig().dns);
    }

    // Profile 1 points at stored script 7 and gets the script, its update time and the rules.
    // Profile 2 points at script 8, which is not stored.
    void setupStateOfAProfile()
    {
        start({profileRecord(1, 7), profileRecord(2, 8)}, 1);
        const SetupState withScript = settle(*container, setupStateProvider(1));
        QCOMPARE(withScript.profileId, std::optional<qint64>(1));
        QCOMPARE(withScript.profileLastUpdateDate, std::optional<qint64>(1714560000000));
        QCOMPARE(withScript.overwriteType, OverwriteType::script);
        QCOMPARE(withScript.script, std::optional<Script>(stored));
        QCOMPARE(withScript.addedRules, addedRules);
        // A script id that names no stored script.
        QCOMPARE(settle(*container, setupStateProvider(2)).script, std::optional<Script>());
        // A deleted profile: its key stays, its own fields fall back, its rules still count.
        const SetupState deleted = settle(*container, setupStateProvider(42));
        QCOMPARE(deleted.profileId, std::optional<qint64>(42));
        QCOMPARE(deleted.overwriteType, OverwriteType::standard);
        QCOMPARE(deleted.addedRules, addedRules);
    }

    // The listener does nothing; the subscription only keeps the cell alive while its value
    // completes asynchronously, which QTRY_VERIFY waits for.
    void currentSetupStateKeepsTheLastCompletedValue()
    {
        start({profileRecord(1, 7)}, 1);
        Subscription listening = container->listen(currentSetupStateProvider, [](const std::optional<SetupState> &) {});
        QTRY_VERIFY(container->read(currentSetupStateProvider).has_value());
        QCOMPARE(container->read(currentSetupStateProvider)->profileId, std::optional<qint64>(1));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_run_state_providers, RunStateProvidersTest)
#include "tst_run_state_providers.moc"
