/*
 * Refreshes the proxy groups from the core and keeps the controller's group, delay and sort state
 * in sync. updateGroups fetches groups with a retry that also treats an empty answer as one to
 * retry. During a manual refresh it keeps the groups already on screen rather than clearing them
 * on an empty or failed answer. When the brand's group is present it may become the current group
 * and get its default line, chosen in the background. The remaining steps are thin writes to the
 * container's providers, plus handing the core its groups builder.
 */
#include "app/groups_refresh.h"

#include "app/app_controller.h"
#include "app/guarded_zone.h"
#include "app/proxy_choice.h"
#include "common/common_print.h"
#include "common/console_print.h"
#include "common/error_text.h"
#include "common/retry.h"
#include "core/core_controller.h"
#include "core/worker_tasks.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "services/probe_endpoints.h"

namespace {

// The inputs are read at every attempt, so a retry sees choices and delays made meanwhile.
QCoro::Task<QList<Group>> fetchGroups()
{
    // Reads the test URL, delays, selections and sort type fresh at each call, then lets the core
    // build the groups from them.
    ProviderContainer &container = appRef();
    const QString testUrl = delayTestUrlFor(container.read(appSettingProvider).testUrl);
    const DelayMap delays = container.read(delayDataSourceProvider);
    const QMap<QString, QString> selected = container.read(selectedMapProvider);
    const ProxiesSortType sortType = container.read(proxiesStyleSettingProvider).sortType;
    co_return co_await coreController().getProxiesGroups(testUrl, delays, selected, sortType);
}

bool keepsShownGroups()
{
    // True only during a manual refresh while groups are already shown.
    return appController().isManualRefreshRoutesRunning() && !appRef().read(groupsProvider).isEmpty();
}

QCoro::Task<void> selectBrandDefaultProxy()
{
    try {
        co_await ProxiesControllerExt::changeProxy(ProxiesControllerExt::brandGroupName,
                                                   ProxiesControllerExt::brandDefaultProxy);
    } catch (...) {
        // A failed change is logged to the console only; the selected map written before it stays
        // as it is.
        consolePrint(QStringLiteral("Failed to set default proxy: ") + errorText(std::current_exception()));
    }
}

// The brand's group, when the core has it, is the profile's group unless the user picked another than the
// global one, and starts on its default line.
void adoptBrandGroup(const QList<Group> &groups)
{
    using namespace ProxiesControllerExt;
    // Does nothing when the core's groups lack the brand's group or no profile is current.
    if (!GroupsExt::getGroup(groups, brandGroupName))
        return;
    const std::optional<Profile> profile = appRef().read(currentProfileProvider);
    if (!profile)
        return;
    const QString currentGroup = profile->currentGroupName.value_or(QString());
    // The current group moves to the brand's only when none is set or it is the global group; any
    // other pick is kept.
    if (currentGroup.isEmpty() || currentGroup == globalGroupName)
        updateCurrentGroupName(brandGroupName);
    // A line already chosen in the brand's group is left alone.
    if (!profile->selectedMap.value(brandGroupName).isEmpty())
        return;
    updateCurrentSelectedMap(brandGroupName, brandDefaultProxy);
    // The map is updated first; the core change runs unawaited, and its errors are caught inside.
    runGuarded(selectBrandDefaultProxy());
}

} // namespace

QCoro::Task<void> ProxiesControllerExt::updateGroups()
{
    commonPrint().log(QStringLiteral("updateGroups"));
    try {
        // The predicate marks an empty list as worth another attempt; fetchGroups reruns each
        // time.
        const QList<Group> groups =
            co_await retry([](const QList<Group> &answer) { return answer.isEmpty(); }, &fetchGroups);
        // Still empty after the retries: the shown groups stay during a manual refresh; otherwise
        // the empty list is stored.
        if (groups.isEmpty() && keepsShownGroups()) {
            commonPrint().log(QStringLiteral("updateGroups keep existing groups during refresh"));
            co_return;
        }
        appRef().notifier(groupsProvider).setState(groups);
        consolePrint(QStringLiteral("getProxies groups length: %1").arg(groups.size()));
        adoptBrandGroup(groups);
    } catch (...) {
        commonPrint().log(QStringLiteral("updateGroups error: ") + errorText(std::current_exception()));
        if (keepsShownGroups()) {
            commonPrint().log(QStringLiteral("updateGroups keep existing groups after error"));
            co_return;
        }
        // Any other failure clears the groups.
        appRef().notifier(groupsProvider).setState({});
    }
}

void ProxiesControllerExt::updateGroupsDebounce(std::chrono::milliseconds delay)
{
    // Calls share the updateGroups tag, so they go through the debouncer as one kind of call with
    // the given delay.
    debouncer().call(
        FunctionTag::updateGroups, [] { runGuarded(updateGroups()); }, delay);
}

void ProxiesControllerExt::setDelay(const Delay &delay)
{
    appRef().notifier(delayDataSourceProvider).setDelay(delay);
}

void ProxiesControllerExt::clearDelayData()
{
    // Skips the write when the map is already empty, so no new empty state is set.
    if (appRef().read(delayDataSourceProvider).isEmpty())
        return;
    appRef().notifier(delayDataSourceProvider).setState(DelayMap());
}

int ProxiesControllerExt::addSortNum()
{
    return appRef().notifier(sortNumProvider).add();
}

QCoro::Task<void> ProxiesControllerExt::updateProviders()
{
    // The core's list replaces the stored one whole.
    const QList<ExternalProvider> providers = co_await coreController().getExternalProviders();
    appRef().notifier(providersProvider).setState(providers);
}

void installGroupsBuilder()
{
    coreController().setGroupsBuilder(&toGroupsTask);
}
