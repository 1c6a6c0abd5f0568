/*
 * Carries out the tray and window actions and the application's exit through a replaceable
 * SystemServices table, whose defaults the constructor fills. Toggles go through provider updates;
 * the exit runs once, guarded by a watchdog, and concurrent exit calls wait on the first run's
 * completer held in m_exit. Clearing the operating system's proxy is shared by exit, sign-out and
 * external payment.
 */
#include "app/system_controller_ext.h"

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/proxy_client.h"
#include "common/common_print.h"
#include "common/console_print.h"
#include "common/error_text.h"
#include "core/core_controller.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "services/bff_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace {

void setSystemProxy(ProviderContainer &container, bool on)
{
    container.notifier(networkSettingProvider).update([on](const NetworkProps &props) {
        // A copy of the network settings with only the system proxy switch changed; the other
        // fields are kept.
        return props.copyWith([on](NetworkProps &p) { p.systemProxy = on; });
    });
}

QString elapsedMs(const QElapsedTimer &stopwatch)
{
    return QString::number(stopwatch.elapsed());
}

} // namespace

SystemControllerExt &systemControllerExt()
{
    // Allocated once and never freed, so the controller stays usable while the process is shutting
    // down.
    static SystemControllerExt *controller = new SystemControllerExt;
    return *controller;
}

SystemControllerExt::SystemControllerExt()
{
    m_services.destroyCore = [] { return coreController().destroy(); };
    // The event loop ends and main() returns 0 after its own clean-up; the watchdog cannot wait for that.
    m_services.exitProcess = [](int code) { QCoreApplication::exit(code); };
    // Ends the process at once, without destructors or exit handlers, for the watchdog when the
    // orderly exit hangs.
    m_services.forceExitProcess = [](int code) { std::_Exit(code); };
    m_services.makeWatchdog = [] { return std::make_unique<ThreadExitWatchdog>(); };
}

SystemServices &SystemControllerExt::services()
{
    return m_services;
}

void SystemControllerExt::updateSystemProxy()
{
    ProviderContainer &container = appController().ref();
    setSystemProxy(container, !container.read(networkSettingProvider).systemProxy);
}

void SystemControllerExt::updateTun()
{
    bool enable = false;
    appController().ref().notifier(patchKelvoConfigProvider).update([&enable](const KelvoConfig &patch) {
        return patch.copyWith([&enable](KelvoConfig &p) {
            p.tun.enable = !p.tun.enable;
            // enable is read after update returns and holds the toggled value the callback wrote,
            // or false when the callback did not run.
            enable = p.tun.enable;
        });
    });
    // Without an installed grant hook the TUN switch only changes the patch.
    if (m_services.requestTunGrant)
        m_services.requestTunGrant(enable);
}

void SystemControllerExt::updateStart()
{
    runGuarded(updateStatus(!appController().ref().read(isStartProvider)));
}

QCoro::Task<void> SystemControllerExt::updateStatus(bool isStart)
{
    // An installed updateStatus hook replaces both built-in paths.
    if (m_services.updateStatus) {
        co_await m_services.updateStatus(isStart);
        co_return;
    }
    if (isStart) {
        co_await appController().startProxy();
        co_return;
    }
    co_await globalState().handleStop();
    // The run time is cleared only after the stop has finished.
    appController().ref().notifier(runTimeProvider).setState(std::nullopt);
}

QCoro::Task<void> SystemControllerExt::updateVisible()
{
    if (!m_services.window)
        co_return;
    if (m_services.window->isVisible())
        m_services.window->hide();
    else
        m_services.window->show();
}

void SystemControllerExt::updateAutoLaunch()
{
    appController().ref().notifier(appSettingProvider).update([](const AppSettingProps &settings) {
        return settings.copyWith([](AppSettingProps &s) { s.autoLaunch = !s.autoLaunch; });
    });
}

void SystemControllerExt::updateTray()
{
    if (m_services.updateTray)
        m_services.updateTray();
}

void SystemControllerExt::backBlock()
{
    appController().ref().notifier(backBlockProvider).setState(true);
}

void SystemControllerExt::unBackBlock()
{
    appController().ref().notifier(backBlockProvider).setState(false);
}

QCoro::Task<void> SystemControllerExt::handleBackOrExit()
{
    ProviderContainer &container = appController().ref();
    // While the back action is blocked, neither exit nor hide happens.
    if (container.read(backBlockProvider))
        co_return;
    // Without a tray icon nothing could bring a hidden window back: closing then leaves the application.
    const bool trayShown = m_services.trayShown && m_services.trayShown();
    if (!container.read(appSettingProvider).minimizeOnExit || !trayShown) {
        co_await handleExit();
        co_return;
    }
    // The application goes on in the tray; what was set so far is stored now, not 600 ms later.
    if (ConfigSaver *saver = appController().configSaver())
        saver->saveNow();
    if (m_services.window)
        m_services.window->hide();
}

bool SystemControllerExt::isExiting() const
{
    return m_exit.has_value();
}

QCoro::Task<void> SystemControllerExt::handleExit()
{
    if (m_exit) {
        // A copy of the running exit's completer: m_exit is reset when that exit ends, and the
        // copy keeps it valid for this wait.
        const Completer<bool> running = *m_exit;
        co_await running.future();
        co_return;
    }
    Completer<bool> done;
    // Stored before the first await, so an exit call arriving meanwhile joins this one instead of
    // starting another.
    m_exit = done;
    co_await runExit(done);
}

QCoro::Task<void> SystemControllerExt::runExit(Completer<bool> done)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    std::unique_ptr<ExitWatchdog> watchdog = m_services.makeWatchdog();
    // On the watchdog's own thread: only the console and the end of the process.
    watchdog->start(exitWatchdogTimeout, [forceExit = m_services.forceExitProcess, stopwatch] {
        // The stopwatch is copied into the callback, so the forced exit still logs the time
        // elapsed from the same start.
        consolePrint(QStringLiteral("handleExit force exit after timeout %1ms").arg(elapsedMs(stopwatch)));
        forceExit(exitCutOffCode);
    });
    ConfigSaver *saver = appController().configSaver();
    // Read before the flush, so the log records whether a change was still waiting.
    const bool needSave = saver && saver->hasPendingSave();
    try {
        commonPrint().log(QStringLiteral("handleExit start needSave=%1")
                              .arg(needSave ? QStringLiteral("true") : QStringLiteral("false")));
        // A change made in the last 600 ms is the user's last word: it is written now rather than lost.
        if (needSave)
            saver->flushPendingSave();
        // The system proxy is given back before the core is destroyed.
        co_await clearSystemProxyBeforeExit();
        commonPrint().log(QStringLiteral("handleExit clearSystemProxy done %1ms").arg(elapsedMs(stopwatch)));
        if (m_services.destroyTray)
            co_await m_services.destroyTray();
        commonPrint().log(QStringLiteral("handleExit save/destroy done %1ms").arg(elapsedMs(stopwatch)));
        // Any failure skips the remaining steps to the catch, yet the watchdog stop, the
        // completion and the process exit below always run.
        co_await m_services.destroyCore();
        commonPrint().log(QStringLiteral("handleExit core destroy done %1ms").arg(elapsedMs(stopwatch)));
        co_await bffSecretKeeper().settle(secretsAtExitBound);
    } catch (...) {
        commonPrint().log(QStringLiteral("handleExit error: ") + errorText(std::current_exception()),
                          LogLevel::warning);
    }
    // Stopped only after the steps finished or failed; until then exitWatchdogTimeout bounds the
    // whole exit.
    watchdog->stop();
    // The switch the exit itself turned off is not the user's choice and is not stored.
    if (saver)
        saver->discardPendingSave();
    // Waiting callers resume before m_exit is cleared and exitProcess is called.
    done.complete(true);
    m_exit.reset();
    commonPrint().log(QStringLiteral("handleExit exit process %1ms").arg(elapsedMs(stopwatch)));
    m_services.exitProcess(0);
}

QCoro::Task<void> SystemControllerExt::clearSystemProxyBeforeExit()
{
    try {
        // The switch goes off first: the system-proxy manager's own call for it then runs before the awaited one,
        // so no call of the channel is left running once this returns.
        setSystemProxy(appController().ref(), false);
        // No client means the system proxy is left alone, so only the switch changes.
        if (platform::ProxyChannel *client = proxyClient())
            co_await client->stopProxy();
    } catch (...) {
        commonPrint().log(QStringLiteral("clearSystemProxyBeforeExit error: ") + errorText(std::current_exception()),
                          LogLevel::warning);
    }
}

QCoro::Task<void> SystemControllerExt::resetProxyOnLogout()
{
    try {
        co_await clearSystemProxyBeforeExit();
    } catch (...) {
        commonPrint().log(QStringLiteral("resetProxyOnLogout error: ") + errorText(std::current_exception()),
                          LogLevel::warning);
    }
}

QCoro::Task<void> SystemControllerExt::prepareExternalPayment()
{
    try {
        ProviderContainer &container = appController().ref();
        // Nothing to clear when the switch is off and the core is not started; either one on goes
        // on to the clearing.
        if (!container.read(networkSettingProvider).systemProxy && !container.read(isStartProvider))
            co_return;
        setSystemProxy(container, false);
        co_await clearSystemProxyBeforeExit();
    } catch (...) {
        commonPrint().log(QStringLiteral("prepareExternalPayment error: ") + errorText(std::current_exception()),
                          LogLevel::warning);
    }
}
