// Faults of the core lifecycle that the real core cannot be made to show, against the scriptable fake core started
// in its place: a restart after a start whose core never connected, the helper service installed from inside a
// running restart, and a core that hangs alive while the proxy runs.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "l10n/app_localizations.h"
#include "manager/window_feedback.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/real_root_fixture.h"
#include "support/recorded_system_proxy.h"
#include "support/shown_notices.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "widgets/status_manager.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace std::chrono_literals;

class CoreLifecycleFakeTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealRootFixture> app;

    RecordedSystemProxy system;

    static void useScript(const QByteArray &script)
    {
        qputenv("FAKE_CORE_SCRIPT", script);
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        // The application's own system-proxy manager moves the recorded setting.
        system.install();
        QVERIFY(app->useCore(QStringLiteral(FAKE_CORE_PATH)));
        QVERIFY(app->start());
        app->watch(realTunEnableProvider);
        app->watch(updateParamsProvider);
        coreService().setSocketWaitTimeout(300ms);
        // As the hand-over does: a restart applies the profile and refreshes the groups through it.
        installGroupsBuilder();
    }

    void cleanupTestCase()
    {
        app.reset();
    }

    void aRestartAfterAStartThatNeverConnectedGoesOn()
    {
        useScript(R"({"connect":false})");
        const auto failed = outcomeOf(CoreControllerExt::restartCore(false));
        QVERIFY2(failed.value, qPrintable(failed.errorText()));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::disconnected);
        QCOMPARE(app->container().read(coreUnavailableProvider), true);
        // The core that never connected has been ended.
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 0, 20000);

        useScript("{}");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(outcomeOf(CoreControllerExt::restartCore(false)).value);
        qInfo("the restart took %lld ms", clock.elapsed());
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(coreController().isCompleted());
        QCOMPARE(coreProcessIds().size(), 1);
    }

    void theHelperInstalledInsideARestartRestartsOnceMore()
    {
        useScript("{}");
        int authorizations = 0;
        // The first grant installs the helper service; from then on it is usable.
        CoreControllerExt::setAuthorizeCore([&authorizations]() -> QCoro::Task<AuthorizeCode> {
            co_return ++authorizations == 1 ? AuthorizeCode::success : AuthorizeCode::none;
        });
        app->container().notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
            return patch.copyWith([](KelvoConfig &p) { p.tun.enable = true; });
        });
        QVERIFY(app->container().read(updateParamsProvider).tun.enable);
        QVERIFY(!app->container().read(realTunEnableProvider));

        QSignalSpy attached(&coreService(), &CoreService::attached);
        runGuarded(CoreControllerExt::restartCore(false));
        // The restart whose configuration push asked for TUN ends, and one more follows under the helper.
        QTRY_COMPARE_WITH_TIMEOUT(authorizations, 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!CoreControllerExt::isRestarting(), 10000);
        QCOMPARE(attached.size(), 2);
        QVERIFY(app->container().read(realTunEnableProvider));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        // The core of the first start is killed, and may take a moment to go.
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 1, 20000);
    }

    // A core that hangs with its process alive (deadlocked: silent, its link open, no processor time used) while the
    // proxy runs is lost within a few beats, as a killed one is: the user is told, and the operating system's proxy
    // no longer points at a port that carries nothing.
    void aCoreThatHangsAliveIsLostWithinBeats()
    {
        useScript(R"({"replies": {"getIsInit": {"data": true}, "setupConfig": {"data": ""},
                      "getConfig": {"data": {}}, "validateConfig": {"data": ""}}})");
        app->root().show();
        QCoro::waitFor(appController().waitUntilAttached());
        app->container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), 20000);
        const quint16 mixedPort = app->container().read(patchKelvoConfigProvider).mixedPort;
        QTRY_VERIFY_WITH_TIMEOUT(system.pointsAt(mixedPort), 20000);
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        const QList<qint64> cores = coreProcessIds();
        QCOMPARE(cores.size(), 1);

        // The link's beats counted as this thread's event loop lets them come, by a timer of the same interval: a
        // loaded machine that holds the loop back delays both alike.
        const CoreServiceOptions link;
        int beats = 0;
        QTimer beat;
        beat.setInterval(link.heartbeatInterval);
        connect(&beat, &QTimer::timeout, this, [&beats] { ++beats; });
        const ShownNotices notices(WindowFeedback::installed()->notices()->queue());
        ::kill(pid_t(cores[0]), SIGUSR1);
        QElapsedTimer clock;
        clock.start();
        beat.start();
        QTRY_COMPARE_WITH_TIMEOUT(app->container().read(coreStatusProvider), CoreStatus::disconnected, 90000);
        qInfo("the hung core was lost after %lld ms, %d beats", clock.elapsed(), beats);
        // A few beats past its last word, not the long silence allowed to a core that works. Twice the idle beats
        // leave room for a hang that takes effect only once the loaded machine gives the core its turn.
        QVERIFY2(beats <= 2 * link.idleBeatsLimit, qPrintable(QString::number(beats)));
        QTRY_COMPARE_WITH_TIMEOUT(notices.texts(), QStringList{appLocalizations().coreStoppedTip()}, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(system.holdsUsersOwn(), 20000);
        QVERIFY(!app->container().read(networkSettingProvider).systemProxy);
        QVERIFY(!app->container().read(isStartProvider));
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 0, 20000);
    }
};

ORVANE_QTEST_MAIN(tst_core_lifecycle_fake, CoreLifecycleFakeTest)
#include "tst_core_lifecycle_fake.moc"
