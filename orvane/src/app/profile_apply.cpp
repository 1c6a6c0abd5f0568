#include "app/profile_apply.h"

#include "common/app_user_agent.h"
#include "common/common_print.h"
#include "models/profile_files.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"

QCoro::Task<void> setupConfigFromState(ProviderContainer &container, CoreController &core, SetupConfigHooks hooks)
{
    commonPrint().log(QStringLiteral("setup ===>"));
    std::optional<Profile> profile = container.read(currentProfileProvider);
    if (profile)
    {
        if (std::optional<Profile> downloaded = co_await ProfileExtension::checkAndUpdateAndCopy(*profile))
        {
            co_await container.notifier(profilesProvider).put(*downloaded);
            profile = std::move(downloaded);
        }
    }

    KelvoConfig patch = container.read(patchKelvoConfigProvider);
    if (hooks.requestAdmin && !co_await hooks.requestAdmin(patch.tun.enable))
        co_return;
    patch.tun.enable = container.read(realTunEnableProvider);

    const std::optional<qint64> profileId = profile ? std::optional(profile->id) : std::nullopt;
    const NetworkProps network = container.read(networkSettingProvider);
    // Awaited on its own: GCC 12 mishandles an await inside an aggregate's initialiser.
    SetupState setupState = co_await container.future(setupStateProvider(profileId));
    SetupConfigInputs inputs{
        .build = {.patch = std::move(patch),
                  .setupState = std::move(setupState),
                  .routeMode = network.routeMode,
                  .appendSystemDns = network.appendSystemDns,
                  .defaultUA = AppUserAgent::application()},
        .preload = std::move(hooks.preload),
        .reinitCore = std::move(hooks.reinitCore),
    };
    if (hooks.setupParams)
        inputs.setupParams = std::move(hooks.setupParams);
    co_await ProfileSetup::runSetupConfig(core, std::move(inputs));
    if (hooks.addCheckIp)
        hooks.addCheckIp();
}
