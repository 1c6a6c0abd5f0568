/*
 * Desktop integration for the root window. Process-wide objects (the instance lock, the link
 * manager, the window extension and auto-launch) are made on first call through function-local
 * statics and kept for the rest of the process. Tray and hotkey actions are sent through
 * controllerSeams. The tray, hotkey and connectivity managers build their platform objects only in
 * start(), and a second start does nothing. WindowManager wires auto-launch, later starts of the
 * program and the terminate request at construction.
 */
#include "manager/desktop_managers.h"

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/system_controller_ext.h"
#include "common/app_path.h"
#include "common/preferences.h"
#include "desktop/auto_launch.h"
#include "desktop/hotkey_manager.h"
#include "desktop/link_import.h"
#include "desktop/link_manager.h"
#include "desktop/single_instance.h"
#include "desktop/tray.h"
#include "manager/controller_seams.h"
#include "platform/global_hotkeys.h"
#include "platform/instance_channel.h"
#include "platform/window_ext_channel.h"
#include "providers/layout_providers.h"
#include "providers/provider_container.h"
#include "providers/selection.h"
#include "providers/settings_providers.h"
#include "widgets/theme.h"

#include <QCoreApplication>

namespace {

// The same name builds the channel in applicationInstance and in the hand-over, so both sides
// reach one channel.
const QString instanceName = QStringLiteral("Orvane");

// The mode items all go through changeMode with a fixed Mode. Exit returns a task, so it runs
// guarded.
void runTrayAction(TrayAction action, MainWindow &window)
{
    ControllerSeams &seams = controllerSeams();
    switch (action) {
    case TrayAction::show:
        window.show();
        break;
    case TrayAction::toggleStart:
        seams.updateStart();
        break;
    case TrayAction::modeRule:
        seams.changeMode(Mode::rule);
        break;
    case TrayAction::modeGlobal:
        seams.changeMode(Mode::global);
        break;
    case TrayAction::modeDirect:
        seams.changeMode(Mode::direct);
        break;
    case TrayAction::tun:
        seams.updateTun();
        break;
    case TrayAction::systemProxy:
        seams.updateSystemProxy();
        break;
    case TrayAction::autoLaunch:
        seams.updateAutoLaunch();
        break;
    case TrayAction::exit:
        runGuarded(seams.handleExit());
        break;
    case TrayAction::none:
    case TrayAction::copyEnvVar: // the tray copies by itself
        break;
    }
}

// View toggles the window. Mode goes to appController directly rather than through the seams.
void runHotAction(HotAction action, MainWindow &window)
{
    ControllerSeams &seams = controllerSeams();
    switch (action) {
    case HotAction::start:
        seams.updateStart();
        break;
    case HotAction::view:
        if (window.isVisible())
            window.hide();
        else
            window.show();
        break;
    case HotAction::mode:
        appController().updateMode();
        break;
    case HotAction::proxy:
        seams.updateSystemProxy();
        break;
    case HotAction::tun:
        seams.updateTun();
        break;
    }
}

} // namespace

SingleInstance &applicationInstance()
{
    // A function-local static is built once, even with concurrent first calls.
    static SingleInstance *instance =
        new SingleInstance(appPath().lockFilePath(), platform::instanceChannelName(instanceName));
    return *instance;
}

bool takeApplicationInstance()
{
    // Success means this process holds the instance. Otherwise the link from this process's
    // command line goes to the running one, and false is returned.
    if (applicationInstance().acquire())
        return true;
    // A link that cannot be handed over is dropped; handOver says why.
    SingleInstance::handOver(platform::instanceChannelName(instanceName),
                             SingleInstance::linkFromArguments(QCoreApplication::arguments()));
    return false;
}

LinkManager &applicationLinks()
{
    // A link given on this process's own command line goes through deliver, the same path as links
    // handed over later.
    static LinkManager *links = [] {
        auto *manager = new LinkManager;
        manager->deliver(SingleInstance::linkFromArguments(QCoreApplication::arguments()));
        return manager;
    }();
    return *links;
}

WindowExtManager &applicationWindowExt()
{
    static WindowExtManager *windowExt = new WindowExtManager(platform::makeWindowExtChannel());
    return *windowExt;
}

AutoLaunch &applicationAutoLaunch()
{
    // release takes the object out of its unique_ptr, so the static pointer keeps it.
    static AutoLaunch *autoLaunch = AutoLaunch::forThisExecutable().release();
    return *autoLaunch;
}

void startDeepLinkListener()
{
    static LinkImport import(
        [](const LinkImport::Confirmation &confirmation) -> QCoro::Task<bool> {
            // value_or(false) counts a message that returns no value as a refusal.
            co_return (co_await globalState().showMessage(confirmation.message, confirmation.title, true, Qt::RichText))
                .value_or(false);
        },
        [](const QString &url) { controllerSeams().addProfileFormURL(url); },
        [](const QString &message) { globalState().showNotifier(message); },
        [] { return Theme::current().scheme().primary.name(); });
    // The lambdas capture nothing and can still use import, because it has static storage.
    applicationLinks().initAppLinksListen([](const QString &url) { runGuarded(import.handle(url)); },
                                          [](qsizetype length) { import.refuseTooLong(length); });
}

MainWindow::Events mainWindowEvents(ProviderContainer &container)
{
    return {
        .closeRequested = [] { runGuarded(controllerSeams().handleBackOrExit()); },
        .resized =
            [&container](QSizeF size) {
                // copyWith keeps every other window setting and replaces only the size, before the
                // debounced save.
                container.notifier(windowSettingProvider).update([size](const WindowProps &props) {
                    return props.copyWith([size](WindowProps &next) {
                        next.width = size.width();
                        next.height = size.height();
                    });
                });
                appController().savePreferencesDebounce();
            },
        .minimized = [] { appController().savePreferencesDebounce(); },
    };
}

WindowManager::WindowManager(MainWindow &window, ProviderContainer &container)
{
    setObjectName(QStringLiteral("windowManager"));
    // Paired with removeListener in the destructor.
    applicationWindowExt().addListener(this);
    const auto autoLaunchSetting = select(appSettingProvider, &AppSettingProps::autoLaunch);
    // Brought in line at start, then 600 ms after the last change of the setting; not from the defaults that stand
    // in for a preferences file that could not be read (the start-up chain then offers to delete it and exits).
    if (preferences().isInit()) {
        // Fires at once with the current setting. When preferences are not initialised,
        // m_autoLaunchSetting stays empty and nothing follows the setting.
        m_autoLaunchSetting = container.listen(
            autoLaunchSetting, [](bool wanted) { applicationAutoLaunch().followSetting(wanted); },
            FireImmediately::yes);
    }
    // A later start raises the window and hands over its link.
    connect(&applicationInstance(), &SingleInstance::requested, this, [&window](const QString &link) {
        // The window is shown before the link is delivered.
        window.show();
        applicationLinks().deliver(link);
    });
    connect(&applicationInstance(), &SingleInstance::linkTooLong, this,
            [](qsizetype length) { applicationLinks().deliverTooLong(length); });
}

WindowManager::~WindowManager()
{
    applicationWindowExt().removeListener(this);
}

void WindowManager::onShouldTerminate()
{
    // The system's terminate request takes the same orderly exit as the tray's exit item.
    runGuarded(controllerSeams().handleExit());
}

TrayManager::TrayManager(ProviderContainer &container, MainWindow &window) : m_container(container), m_window(window)
{
    setObjectName(QStringLiteral("trayManager"));
}

void TrayManager::start()
{
    // A tray that already exists means start has run, so a second call returns here.
    if (m_tray)
        return;
    m_tray = std::make_unique<Tray>([this](TrayAction action) { runTrayAction(action, m_window); },
                                    [this] { m_window.render().active(); });
    // FireImmediately gives the new tray the current state at once.
    m_trayState = m_container.listen(
        trayStateProvider, [this](const TrayState &state) { m_tray->update(state); }, FireImmediately::yes);
    // The controller's tray operations act on this tray for as long as it exists.
    SystemServices &services = systemControllerExt().services();
    // These services capture this and use m_tray. The destructor clears them.
    services.updateTray = [this] { m_tray->update(m_container.read(trayStateProvider)); };
    services.destroyTray = [this]() -> QCoro::Task<void> {
        m_tray->destroy();
        co_return;
    };
    services.trayShown = [this] { return m_tray->isShown(); };
}

TrayManager::~TrayManager()
{
    // Without a tray, start never ran and never set the services, so there is nothing to clear.
    if (!m_tray)
        return;
    SystemServices &services = systemControllerExt().services();
    services.updateTray = {};
    services.destroyTray = {};
    services.trayShown = {};
}

HotKeysManager::HotKeysManager(ProviderContainer &container, MainWindow &window)
    : m_container(container), m_window(window)
{
    setObjectName(QStringLiteral("hotKeysManager"));
}

void HotKeysManager::start()
{
    if (m_manager)
        return;
    // Made first, because HotKeyManager is built with a reference to it.
    m_hotKeys = platform::makeGlobalHotKeys();
    m_manager = std::make_unique<HotKeyManager>(
        *m_hotKeys, [this](HotAction action) { runHotAction(action, m_window); },
        [](const QString &message) { globalState().showNotifier(message); });
    // The current hotkey list is applied at once, and again on each change.
    m_actions = m_container.listen(
        hotKeyActionsProvider, [this](const QList<HotKeyAction> &actions) { m_manager->update(actions); },
        FireImmediately::yes);
}

HotKeysManager::~HotKeysManager() = default;

NetworkConnectivityManager::NetworkConnectivityManager(ConnectivityManager::Handler handler)
    : m_handler(std::move(handler))
{
    setObjectName(QStringLiteral("connectivityManager"));
}

NetworkConnectivityManager::~NetworkConnectivityManager() = default;

void NetworkConnectivityManager::start()
{
    // The handler is kept from construction, but the watch is made only here, once.
    if (!m_connectivity)
        m_connectivity = std::make_unique<ConnectivityManager>(m_handler);
}
