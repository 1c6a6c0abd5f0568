/*
 * Defines the run-state cells as derived computations over the run-time, settings, profile and
 * script cells. Many of them watch selections, so they recompute only when the selected part
 * changes. setupStateProvider is asynchronous: it awaits the script and the added rules, and
 * currentSetupStateProvider exposes its last completed value for the current profile.
 */
#include "providers/run_state_providers.h"

#include "models/kelvo_config.h"
#include "models/profiles_ext.h"
#include "providers/added_rules_provider.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/scripts_provider.h"
#include "providers/selection.h"
#include "providers/settings_providers.h"

namespace {

bool isSet(const std::optional<qint64> &runTime)
{
    return runTime.has_value();
}

// Copies only the fields that the live update takes. Selected through this function,
// updateParamsProvider is not recomputed when only other fields of the patch change.
UpdateParams updateParamsOf(const KelvoConfig &patch)
{
    UpdateParams params;
    params.tun = patch.tun;
    params.mixedPort = patch.mixedPort;
    params.allowLan = patch.allowLan;
    params.findProcessMode = patch.findProcessMode;
    params.mode = patch.mode;
    params.logLevel = patch.logLevel;
    params.ipv6 = patch.ipv6;
    params.tcpConcurrent = patch.tcpConcurrent;
    params.externalController = patch.externalController;
    params.unifiedDelay = patch.unifiedDelay;
    return params;
}

// An absent date gives no milliseconds.
std::optional<qint64> millisecondsOf(const std::optional<QDateTime> &date)
{
    if (!date)
        return std::nullopt;
    // Whole milliseconds, rounded toward minus infinity like the microseconds they come from.
    return date->toMSecsSinceEpoch();
}

} // namespace

const Provider<bool> isStartProvider{"isStartProvider", Lifetime::autoDispose,
                                     [](Ref &ref) { return ref.watch(select(runTimeProvider, &isSet)); }};

const Provider<ProxyState> proxyStateProvider{
    "proxyStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        ProxyState state;
        state.isStart = ref.watch(select(runTimeProvider, &isSet));
        // The two network fields are taken in one selection as a pair and split into the state
        // below.
        const auto network = ref.watch(select(networkSettingProvider, [](const NetworkProps &props) {
            return VM2<bool, QList<QString>>{props.systemProxy, props.bypassDomain};
        }));
        state.systemProxy = network.a;
        state.bassDomain = network.b;
        state.port = ref.watch(select(patchKelvoConfigProvider, &KelvoConfig::mixedPort));
        return state;
    }};

const Provider<UpdateParams> updateParamsProvider{
    "updateParamsProvider", Lifetime::autoDispose, [](Ref &ref) {
        const RouteMode routeMode = ref.watch(select(networkSettingProvider, &NetworkProps::routeMode));
        UpdateParams params = ref.watch(select(patchKelvoConfigProvider, &updateParamsOf));
        // The route mode is watched separately, so changing it alone also recomputes the tun value
        // given to the core.
        params.tun = TunExt::getRealTun(params.tun, routeMode);
        return params;
    }};

const Provider<VM2<bool, bool>> autoSetSystemDnsStateProvider{
    "autoSetSystemDnsStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        const bool isStart = ref.watch(select(runTimeProvider, &isSet));
        const bool realTunEnable = ref.watch(realTunEnableProvider);
        const bool autoSetSystemDns = ref.watch(select(networkSettingProvider, &NetworkProps::autoSetSystemDns));
        // Through realTunEnableProvider, a is true only while the proxy runs and the real TUN
        // state is on.
        return VM2<bool, bool>{isStart && realTunEnable, autoSetSystemDns};
    }};

const Provider<std::optional<Profile>> currentProfileProvider{
    "currentProfileProvider", Lifetime::autoDispose, [](Ref &ref) {
        // The id is watched whole. A new id recomputes this cell and builds a new selection that
        // captures it. After that, list changes recompute the cell only when the profile found for
        // that id changes.
        const std::optional<qint64> id = ref.watch(currentProfileIdProvider);
        return ref.watch(select(
            profilesProvider, [id](const QList<Profile> &profiles) { return ProfilesExt::getProfile(profiles, id); }));
    }};

// The same lookup as currentProfileProvider, but the id is the family key rather than a watched
// cell.
const ProviderFamily<std::optional<Profile>, std::optional<qint64>> profileProvider{
    "profileProvider", Lifetime::autoDispose, [](Ref &ref, const std::optional<qint64> &id) {
        return ref.watch(select(
            profilesProvider, [id](const QList<Profile> &profiles) { return ProfilesExt::getProfile(profiles, id); }));
    }};

const Provider<QMap<QString, QString>> selectedMapProvider{
    "selectedMapProvider", Lifetime::autoDispose, [](Ref &ref) {
        return ref.watch(select(currentProfileProvider, [](const std::optional<Profile> &profile) {
            // With no current profile the map is empty.
            return profile ? profile->selectedMap : QMap<QString, QString>();
        }));
    }};

const FutureProviderFamily<std::optional<Script>, std::optional<qint64>> scriptProvider{
    "scriptProvider", Lifetime::autoDispose,
    [](Ref ref, std::optional<qint64> id) -> QCoro::Task<std::optional<Script>> {
        const QList<Script> scripts = co_await ref.future(scriptsProvider);
        co_return ScriptsExt::get(scripts, id);
    }};

const FutureProviderFamily<SetupState, std::optional<qint64>> setupStateProvider{
    "setupStateProvider", Lifetime::autoDispose,
    [](Ref ref, std::optional<qint64> profileId) -> QCoro::Task<SetupState> {
        // Watched before the first wait, so it is collected in the synchronous part.
        // overrideDnsProvider, watched after a wait, becomes a dependency at once.
        const std::optional<Profile> profile = ref.watch(profileProvider(profileId));
        SetupState state;
        state.profileId = profileId;
        // With no profile there is no date, and the overwrite type is standard.
        state.profileLastUpdateDate = profile ? millisecondsOf(profile->lastUpdateDate) : std::nullopt;
        state.overwriteType = profile ? profile->overwriteType : OverwriteType::standard;
        state.dns = ref.watch(select(patchKelvoConfigProvider, &KelvoConfig::dns));
        // A profile without a script id, or no profile at all, asks the scriptProvider member
        // keyed by no id.
        state.script = co_await ref.future(scriptProvider(profile ? profile->scriptId : std::nullopt));
        state.overrideDns = ref.watch(overrideDnsProvider);
        // With no profile id, addedRules keeps its default value and no rule stream is awaited.
        if (profileId)
            state.addedRules = co_await ref.future(addedRuleStreamProvider(*profileId));
        co_return state;
    }};

const Provider<std::optional<SetupState>> currentSetupStateProvider{
    "currentSetupStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        const std::optional<qint64> id = ref.watch(currentProfileIdProvider);
        // The member is chosen by the current id, so a new id switches to another setup-state
        // member.
        return ref.watch(setupStateProvider(id)).value();
    }};
