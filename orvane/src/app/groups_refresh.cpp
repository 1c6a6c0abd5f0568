#include "app/groups_refresh.h"

#include "app/app_controller.h"
#include "app/guarded_zone.h"
#include "common/debouncer.h"
#include "core/core_controller.h"
#include "core/worker_tasks.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"

QCoro::Task<void> ProxiesControllerExt::updateGroups()
{
    ProviderContainer &container = appController().ref();
    const QString testUrl = container.read(appSettingProvider).testUrl;
    const DelayMap delays = container.read(delayDataSourceProvider);
    const QMap<QString, QString> selected = container.read(selectedMapProvider);
    const ProxiesSortType sortType = container.read(proxiesStyleSettingProvider).sortType;
    const QList<Group> groups = co_await coreController().getProxiesGroups(testUrl, delays, selected, sortType);
    if (!groups.isEmpty())
        appController().ref().notifier(groupsProvider).setState(groups);
}

QCoro::Task<void> ProxiesControllerExt::updateProviders()
{
    const QList<ExternalProvider> providers = co_await coreController().getExternalProviders();
    appController().ref().notifier(providersProvider).setState(providers);
}

void ProxiesControllerExt::updateGroupsDebounce()
{
    debouncer().call(FunctionTag::updateGroups, [] { runGuarded(updateGroups()); });
}

void ProxiesControllerExt::setDelay(const Delay &delay)
{
    appController().ref().notifier(delayDataSourceProvider).setDelay(delay);
}

void installGroupsBuilder()
{
    coreController().setGroupsBuilder(&toGroupsTask);
}
