// Two faults of the core lifecycle that the real core cannot be made to show, against the scriptable fake core
// started in its place: a restart after a start whose core never connected, and the helper service installed from
// inside a running restart.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/real_root_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class CoreLifecycleFakeTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealRootFixture> app;

    static void useScript(const QByteArray &script)
    {
        qputenv("FAKE_CORE_SCRIPT", script);
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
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
        QTRY_COMPARE_WITH_TIMEOUT(childProcessCount(), 0, 20000);

        useScript("{}");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(outcomeOf(CoreControllerExt::restartCore(false)).value);
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(coreController().isCompleted());
        QCOMPARE(childProcessCount(), 1);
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
        QTRY_COMPARE_WITH_TIMEOUT(childProcessCount(), 1, 20000);
    }
};

ORVANE_QTEST_MAIN(tst_core_lifecycle_fake, CoreLifecycleFakeTest)
#include "tst_core_lifecycle_fake.moc"
