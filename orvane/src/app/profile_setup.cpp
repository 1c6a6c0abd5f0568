#include "app/profile_setup.h"

#include "app/global_state.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/console_print.h"
#include "common/file_ext.h"
#include "core/real_config_builder.h"
#include "core/worker_tasks.h"
#include "models/script_files.h"

QCoro::Task<Json> ProfileSetup::getProfile(CoreController &core, ProfileBuildInputs inputs)
{
    const SetupState &state = inputs.setupState;
    // Without a profile the core still loads the settings: an empty configuration would close the mixed port until
    // the live settings follow.
    if (!state.profileId)
        co_return settingsOnlyConfig(inputs.patch);
    Json config = co_await core.getConfig(*state.profileId);

    std::optional<QString> script;
    QList<Rule> addedRules;
    if (state.overwriteType == OverwriteType::script)
        script = state.script ? ScriptExt::content(*state.script) : std::nullopt;
    else
        addedRules = state.addedRules;

    KelvoConfig patch = inputs.patch;
    patch.tun = TunExt::getRealTun(patch.tun, inputs.routeMode);
    if (script && !script->isEmpty())
        config = co_await globalState().handleEvaluate(*script, config);

    // A named input: GCC 12 destroys an aggregate temporary of an awaited call twice.
    MakeRealProfileState buildState{
        .profilesPath = appPath().profilesPath(),
        .profileId = *state.profileId,
        .rawConfig = std::move(config),
        .realPatchConfig = std::move(patch),
        .overrideDns = state.overrideDns,
        .appendSystemDns = inputs.appendSystemDns,
        .addedRules = std::move(addedRules),
        .defaultUA = inputs.defaultUA,
    };
    co_return co_await makeRealProfileTask(std::move(buildState));
}

QCoro::Task<void> ProfileSetup::runSetupConfig(CoreController &core, SetupConfigInputs inputs)
{
    globalState().lastSetupState = inputs.build.setupState;
    const Json config = co_await getProfile(core, std::move(inputs.build));
    const QString text = co_await encodeYamlTask(config);
    FileExt::safeWriteAsString(appPath().configFilePath(), text);

    QString reply = co_await core.setupConfig(inputs.setupParams(), inputs.preload);
    if (reply == QLatin1String("not initialized") && inputs.reinitCore) {
        consolePrint(QStringLiteral("_setupConfig: core not initialized, re-init and retry"));
        co_await inputs.reinitCore();
        reply = co_await core.setupConfig(inputs.setupParams(), inputs.preload);
    }
    if (!reply.isEmpty())
        throw SetupConfigError(reply.toStdString());
}
