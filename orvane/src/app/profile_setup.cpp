#include "app/profile_setup.h"

#include "app/global_state.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/console_print.h"
#include "common/file_ext.h"
#include "core/controller_secret.h"
#include "core/real_config_builder.h"
#include "core/worker_tasks.h"
#include "models/script_files.h"

#include <QFile>

namespace {

bool controllerOpen(const KelvoConfig &patch)
{
    return patch.externalController == ExternalControllerStatus::open;
}

// The file holds the controller's token: readable by the user alone, also where an older version left it readable
// by others (the atomic write keeps the permissions of the file it replaces).
void keepUserOnly(const QString &path)
{
    if (QFile::exists(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

QCoro::Task<Json> ProfileSetup::getProfile(CoreController &core, ProfileBuildInputs inputs)
{
    const SetupState &state = inputs.setupState;
    // Without a profile the core still loads the settings: an empty configuration would close the mixed port until
    // the live settings follow.
    if (!state.profileId) {
        QString secret;
        if (controllerOpen(inputs.patch))
            secret = co_await controllerSecret().applicationSecret();
        co_return settingsOnlyConfig(inputs.patch, secret);
    }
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
    // A profile that names its own token keeps it.
    QString secret;
    if (controllerOpen(patch) && ControllerSecret::ownSecretOf(config).isEmpty())
        secret = co_await controllerSecret().applicationSecret();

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
        .controllerSecret = std::move(secret),
    };
    co_return co_await makeRealProfileTask(std::move(buildState));
}

QCoro::Task<void> ProfileSetup::runSetupConfig(CoreController &core, SetupConfigInputs inputs)
{
    globalState().lastSetupState = inputs.build.setupState;
    const Json config = co_await getProfile(core, std::move(inputs.build));
    const QString text = co_await encodeYamlTask(config);
    const QString path = appPath().configFilePath();
    keepUserOnly(path);
    FileExt::safeWriteAsString(path, text);

    QString reply = co_await core.setupConfig(inputs.setupParams(), inputs.preload);
    if (reply == QLatin1String("not initialized") && inputs.reinitCore) {
        consolePrint(QStringLiteral("_setupConfig: core not initialized, re-init and retry"));
        co_await inputs.reinitCore();
        reply = co_await core.setupConfig(inputs.setupParams(), inputs.preload);
    }
    if (!reply.isEmpty())
        throw SetupConfigError(reply.toStdString());
    controllerSecret().loaded(config);
}
