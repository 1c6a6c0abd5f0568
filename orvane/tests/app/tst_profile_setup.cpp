// Setting the real TamskCore up with a profile: the large profile goes through the build, the YAML and the core's
// load; a profile the core cannot parse, a failing override script and a core that lost its initialisation.

#include "app/global_state.h"
#include "app/profile_setup.h"
#include "models/script_files.h"
#include "support/large_profile.h"
#include "support/real_core_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QTcpServer>

// Each test runs against a real core started freshly in init() and reset in cleanup().
class ProfileSetupTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealCoreFixture> m_core;
    // Points into m_core. It is cleared in cleanup() before the core is reset.
    CoreController *m_controller = nullptr;

    // mixedPort is a free loopback port, so the listener that withoutAProfileTheSettingsAloneLoad
    // starts can bind it. setupParams is a callable, so the test URL is supplied only when the
    // set-up asks for it.
    SetupConfigInputs inputsFor(std::optional<qint64> profileId)
    {
        SetupConfigInputs inputs;
        inputs.build.setupState.profileId = profileId;
        inputs.build.patch.mixedPort = test_ports::freeLoopbackPort();
        inputs.build.defaultUA = QStringLiteral("Orvane/v0 test");
        inputs.setupParams = [] { return SetupParams{.testUrl = "http://127.0.0.1:9/generate_204"}; };
        return inputs;
    }

    // QVERIFY only returns from this helper, so a failed write is logged and the calling test
    // continues.
    void writeProfile(qint64 id, const QByteArray &yaml)
    {
        QVERIFY(writeFile(appPath().getProfilePath(id), yaml));
    }

    // Yields an empty list when getProxies fails, so contains() checks fail rather than crash.
    QStringList coreNames()
    {
        const auto proxies = outcomeOf(m_controller->getProxies());
        return proxies.value ? QStringList(proxies.value->all) : QStringList();
    }

private Q_SLOTS:
    void init()
    {
        m_core = std::make_unique<RealCoreFixture>();
        m_controller = &m_core->core();
        const QString failure = m_core->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanup()
    {
        m_controller = nullptr;
        m_core.reset();
    }

    void theCoreLoadsTheBuiltLargeProfile()
    {
        // A large profile. The test expects the core to know names up to line-4999 and group-199.
        writeProfile(1, largeProfileYaml(5000, 200, 20000));
        SetupConfigInputs inputs = inputsFor(1);
        inputs.build.setupState.addedRules = {Rule{.id = 1, .value = "DOMAIN,added.example,MATCH"}};
        bool preloaded = false;
        // Records that the preload step of the set-up ran.
        inputs.preload = [&] { preloaded = true; };
        const auto done = outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputs));
        QVERIFY2(done.value, qPrintable(done.errorText()));
        QVERIFY(preloaded);
        // On success, the exact setupState that was passed in becomes the process-wide
        // lastSetupState.
        QCOMPARE(globalState().lastSetupState, std::optional<SetupState>(inputs.build.setupState));
        const QStringList names = coreNames();
        QVERIFY(names.contains("line-4999") && names.contains("group-199"));
        const QByteArray written = readFile(appPath().configFilePath());
        // The added rule comes first among the rules, its MATCH target rewritten to group-0, ahead
        // of the profile's own first rule.
        QVERIFY(
            written.contains("\n  - \"DOMAIN,added.example,group-0\"\n  - \"DOMAIN-SUFFIX,site-0.example,group-0\"\n"));
        // The profile's own MATCH rule stays last.
        QVERIFY(written.endsWith("  - \"MATCH,group-0\"\n"));
    }

    void aBrokenProfileFailsAndTheRunningConfigurationStays()
    {
        writeProfile(1, smallProfile);
        // A good configuration is loaded first, so there is something for the broken one to leave
        // in place.
        QVERIFY(outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputsFor(1))).value);
        const QByteArray loaded = readFile(appPath().configFilePath());
        writeProfile(2, "proxies: [ {name: x\n");
        const auto failed = outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputsFor(2)));
        QVERIFY(!failed.value);
        // The parser's error text, with its line number, is passed to the caller.
        QVERIFY2(failed.errorText().startsWith("YAML syntax error at line 2"), qPrintable(failed.errorText()));
        // The file on disk is byte for byte what it was, so the broken configuration was never
        // written.
        QCOMPARE(readFile(appPath().configFilePath()), loaded);
        QVERIFY(coreNames().contains("Main"));
    }

    void overrideScriptsRunOnTheParsedProfile_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        // An empty error column means the script is expected to succeed. Otherwise the column is a
        // substring of the expected error text.
        QTest::newRow("renames the group") << "function main(config) { config['proxy-groups'][0].name = 'Scripted';"
                                              " config.rules = ['MATCH,Scripted']; return config; }"
                                           << QString();
        QTest::newRow("throws") << "function main(config) { throw new Error('no groups here'); }"
                                << "no groups here";
        // A script calling require is expected to fail with an error mentioning require.
        QTest::newRow("reads a file") << "function main(config) { return require('fs').readFileSync('/etc/passwd'); }"
                                      << "require";
    }

    void overrideScriptsRunOnTheParsedProfile()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        writeProfile(1, smallProfile);
        // Profile 1 is loaded first, so a failing script can be shown to leave the core on Main.
        QVERIFY(outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputsFor(1))).value);
        writeProfile(2, smallProfile);
        const Script entry{.id = 7, .label = "s", .lastUpdateTime = QDateTime::currentDateTime()};
        // The script file is written where ScriptExt::path places it for this entry.
        QVERIFY(writeFile(ScriptExt::path(entry), script.toUtf8()));
        SetupConfigInputs inputs = inputsFor(2);
        inputs.build.setupState.overwriteType = OverwriteType::script;
        inputs.build.setupState.script = entry;
        // A script profile takes no added rules.
        inputs.build.setupState.addedRules = {Rule{.id = 1, .value = "DOMAIN,added.example,DIRECT"}};
        const auto outcome = outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputs));
        if (error.isEmpty()) {
            QVERIFY2(outcome.value, qPrintable(outcome.errorText()));
            QVERIFY(coreNames().contains("Scripted"));
            // The script's rules replaced the added ones.
            QVERIFY(!readFile(appPath().configFilePath()).contains("added.example"));
        } else {
            QVERIFY(!outcome.value);
            QVERIFY2(outcome.errorText().contains(error), qPrintable(outcome.errorText()));
            QVERIFY(coreNames().contains("Main"));
        }
    }

    void withoutAProfileTheSettingsAloneLoad()
    {
        const SetupConfigInputs inputs = inputsFor(std::nullopt);
        // Read before the set-up, so the expected port comes from the same inputs.
        const quint16 port = quint16(inputs.build.patch.mixedPort);
        const auto done = outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputs));
        QVERIFY2(done.value, qPrintable(done.errorText()));
        const QByteArray written = readFile(appPath().configFilePath());
        QVERIFY(written.contains("mixed-port: " + QByteArray::number(port)));
        QVERIFY(written.contains("allow-lan: false"));
        // Without a profile, only settings are written: no proxies and no rules.
        QVERIFY(!written.contains("proxies") && !written.contains("rules"));
        // The core keeps listening where the settings say once it runs the proxy.
        QVERIFY(outcomeOf(m_controller->startListener()).value.value_or(false));
        QVERIFY(accepts(port));
    }

    void anUninitialisedCoreIsInitialisedOnceAgain()
    {
        writeProfile(1, smallProfile);
        // A fresh core, never initialised: getConfig works, the load answers "not initialized".
        outcomeOf(m_controller->shutdown(true));
        // The core is preloaded but not initialised, so the set-up meets the "not initialized"
        // answer.
        QVERIFY(outcomeOf(m_controller->preload()).value);
        int reinits = 0;
        SetupConfigInputs inputs = inputsFor(std::nullopt);
        // A hook that really initialises the core: the set-up calls it once and then succeeds.
        inputs.reinitCore = [&]() -> QCoro::Task<void> {
            ++reinits;
            co_await m_controller->init(1);
        };
        const auto done = outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputs));
        QVERIFY2(done.value, qPrintable(done.errorText()));
        QCOMPARE(reinits, 1);

        outcomeOf(m_controller->shutdown(true));
        QVERIFY(outcomeOf(m_controller->preload()).value);
        // A hook that does nothing: the set-up calls it once more, makes no further attempt and
        // fails with the core's error.
        inputs.reinitCore = [&]() -> QCoro::Task<void> {
            ++reinits;
            co_return;
        };
        const auto failed = outcomeOf(ProfileSetup::runSetupConfig(*m_controller, inputs));
        QCOMPARE(failed.errorText(), QStringLiteral("not initialized"));
        QCOMPARE(reinits, 2);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_profile_setup, ProfileSetupTest)
#include "tst_profile_setup.moc"
