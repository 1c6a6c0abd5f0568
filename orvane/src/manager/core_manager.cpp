#include "manager/core_manager.h"

#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/setup_controller_ext.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"

#include <QPointer>

namespace {

// A change that only switches the mode needs no exit-address check.
bool isModeChangeOnly(const std::optional<UpdateParams> &previous, const UpdateParams &next)
{
    if (!previous || previous->mode == next.mode)
        return false;
    return previous->copyWith([&next](UpdateParams &p) { p.mode = next.mode; }) == next;
}

} // namespace

CoreManager::CoreManager(ProviderContainer &container) : m_container(container)
{
    setObjectName(QStringLiteral("coreManager"));
    coreEventManager().addListener(this);
    // The current profile's id itself: its set-up state would read the scripts and rules from the database
    // already while the root is built.
    m_subscriptions.push_back(container.listen(currentProfileIdProvider,
                                               [](const std::optional<qint64> &) { SetupControllerExt::fullSetup(); }));
    m_subscriptions.push_back(container.listen(
        updateParamsProvider, [](const std::optional<UpdateParams> &previous, const UpdateParams &next) {
            if (previous == next)
                return;
            SetupControllerExt::updateConfigDebounce(!isModeChangeOnly(previous, next));
        }));
    m_subscriptions.push_back(container.listen(
        select(appSettingProvider, &AppSettingProps::openLogs),
        [](bool openLogs) {
            if (openLogs)
                coreController().startLog();
            else
                coreController().stopLog();
        },
        FireImmediately::yes));
}

CoreManager::~CoreManager()
{
    coreEventManager().removeListener(this);
}

void CoreManager::onLog(const Log &log)
{
    m_container.notifier(logsProvider).addLog(log);
    if (log.logLevel == LogLevel::error)
        globalState().showNotifier(log.payload);
}

void CoreManager::onDelay(const Delay &delay)
{
    ProxiesControllerExt::setDelay(delay);
    debouncer().call(
        FunctionTag::updateDelay, [] { ProxiesControllerExt::updateGroupsDebounce(); },
        ProxiesControllerExt::burstRefreshDelay);
}

void CoreManager::onRequest(const TrackerInfo &connection)
{
    m_container.notifier(requestsProvider).addRequest(connection);
}

void CoreManager::onLoaded(const QString &providerName)
{
    runGuarded([](QPointer<CoreManager> self, QString name) -> QCoro::Task<void> {
        const std::optional<ExternalProvider> provider = co_await coreController().getExternalProvider(name);
        if (!self)
            co_return;
        self->m_container.notifier(providersProvider).setProvider(provider);
        debouncer().call(
            FunctionTag::loadedProvider, [] { ProxiesControllerExt::updateGroupsDebounce(); },
            ProxiesControllerExt::burstRefreshDelay);
    }(this, providerName));
}

void CoreManager::onCrash(const QString &message)
{
    if (m_container.read(coreStatusProvider) != CoreStatus::connected)
        return;
    commonPrint().log(QStringLiteral("core crashed: ") + message, LogLevel::warning);
    m_container.notifier(coreStatusProvider).setState(CoreStatus::disconnected);
    SetupControllerExt::clearRunState();
    // Nothing carries the traffic any more: the switch goes off with the proxy, so that the dashboard does not show
    // a connection in the making, and switching it on again brings the core back.
    m_container.notifier(networkSettingProvider).update([](const NetworkProps &props) {
        return props.copyWith([](NetworkProps &p) { p.systemProxy = false; });
    });
    // Whenever the window is on screen, also while another application has the focus: a user who tries the
    // connection from a browser finds the reason when looking back.
    if (isVisible() && !window()->isMinimized())
        globalState().showNotifier(appLocalizations().coreStoppedTip());
    runGuarded(coreController().shutdown(false));
}
