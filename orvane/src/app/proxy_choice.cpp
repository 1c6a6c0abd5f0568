/*
 * Records a line choice in two ways: the current profile is changed at once through
 * changeCurrentProfile and the profile list, while the running core gets the choice through a
 * debounced call that ends in a group refresh. With the core started and the system proxy on, an
 * exit-address check is queued after the switch.
 */
#include "app/proxy_choice.h"

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "common/debouncer.h"
#include "core/core_controller.h"
#include "providers/network_detection.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"

#include <functional>

namespace {

bool systemProxyInUse()
{
    // True only when the core is started and the system proxy switch is on; either one alone is
    // not enough.
    return appRef().read(isStartProvider) && appRef().read(networkSettingProvider).systemProxy;
}

// Stores a changed copy of the current profile; the write's failure is logged by the profile list.
void changeCurrentProfile(const std::function<bool(Profile &)> &change)
{
    std::optional<Profile> profile = appRef().read(currentProfileProvider);
    // The change callback returns false when the profile already holds the value, so an unchanged
    // profile is never written.
    if (!profile || !change(*profile))
        return;
    // The changed copy is passed by value into the coroutine, so it stays alive after this
    // function returns.
    runGuarded([](Profile changed) -> QCoro::Task<void> {
        try {
            co_await appController().ref().notifier(profilesProvider).put(changed);
        } catch (...) {
            // Already logged and the list read back from the table.
        }
    }(*profile));
}

} // namespace

QCoro::Task<void> ProxiesControllerExt::changeProxy(QString groupName, QString proxyName)
{
    ChangeProxyParams params{.groupName = groupName, .proxyName = proxyName};
    co_await coreController().changeProxy(std::move(params));
    if (appRef().read(appSettingProvider).closeConnections)
        coreController().closeConnections();
    else
        coreController().resetConnections();
    if (systemProxyInUse())
        appController().addCheckIp(true);
}

void ProxiesControllerExt::changeProxyDebounce(const QString &groupName, const QString &proxyName)
{
    if (systemProxyInUse())
        appRef().notifier(networkDetectionProvider).prepareForForegroundRefresh();
    debouncer().call(
        FunctionTag::changeProxy,
        [groupName, proxyName] {
            runGuarded([](QString group, QString proxy) -> QCoro::Task<void> {
                co_await changeProxy(group, proxy);
                // The group refresh runs only after changeProxy succeeded; a core error ends the
                // coroutine first, inside runGuarded.
                updateGroupsDebounce();
            }(groupName, proxyName));
        },
        changeProxyDelay);
}

void ProxiesControllerExt::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    changeCurrentProfile([&](Profile &profile) {
        const auto found = profile.selectedMap.constFind(groupName);
        // A group missing from the map, or one holding another line, counts as a change.
        if (found != profile.selectedMap.cend() && *found == proxyName)
            return false;
        QMap<QString, QString> selected = profile.selectedMap;
        selected.insert(groupName, proxyName);
        profile.selectedMap = selected;
        return true;
    });
}

void ProxiesControllerExt::updateCurrentGroupName(const QString &groupName)
{
    changeCurrentProfile([&](Profile &profile) {
        if (profile.currentGroupName == std::optional<QString>(groupName))
            return false;
        profile.currentGroupName = groupName;
        return true;
    });
}
