#pragma once

// The application as a user starts it, over a recorded operating-system proxy setting, for a test class that
// derives from this beside QObject: the core's mixed port on a free port, and the application's exits recorded
// instead of ending the test program.

#include "app/setup_controller_ext.h"
#include "app/system_controller_ext.h"
#include "providers/settings_providers.h"
#include "support/real_root_fixture.h"
#include "support/recorded_system_proxy.h"

#include <QFile>
#include <QList>
#include <QTest>

#include <memory>

struct SystemProxyRun
{
    std::unique_ptr<RealRootFixture> app;
    RecordedSystemProxy system;
    quint16 mixedPort = 0;
    QList<int> exits;

    // For initTestCase; false when the application did not start. cleanupTestCase resets `app`.
    bool startRun()
    {
        app = std::make_unique<RealRootFixture>();
        system.install();
        systemControllerExt().services().exitProcess = [this](int code) { exits << code; };
        systemControllerExt().services().forceExitProcess = [](int) { QFAIL("the exit was cut off"); };
        if (!app->start())
            return false;
        mixedPort = app->useFreeMixedPort();
        return true;
    }

    // Shows the window; true once the controller is attached to the core.
    bool showAndAttach()
    {
        app->root().show();
        return QTest::qWaitFor([this] { return app->root().isAttachDone(); }, 30000);
    }

    // The system-proxy switch and the power button on, as the user turns them; true once the system points at the
    // core and the journal that keeps the user's own setting is written.
    bool turnOnTheProxyWithTheSwitch()
    {
        app->container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        return QTest::qWaitFor([this] { return system.pointsAt(mixedPort); }, 5000) && QFile::exists(system.journal());
    }
};
