#pragma once

// Whether the proxy runs, what the system-proxy manager and the live core update need, which profile is current,
// which script and rules belong to it, and which inputs decide whether the core must be set up again. All
// derived and auto-disposed: nothing writes them, and they go when nothing watches them.

#include "models/core_params.h"
#include "models/profile.h"
#include "models/script.h"
#include "models/setup_state.h"
#include "models/view_state.h"
#include "models/vm.h"
#include "providers/family.h"
#include "providers/provider.h"

#include <QMap>
#include <QString>

#include <optional>

// A set run time, 0 included, means running.
extern const Provider<bool> isStartProvider;
extern const Provider<ProxyState> proxyStateProvider;
// The settings the running core takes as a live update; equal values schedule nothing.
extern const Provider<UpdateParams> updateParamsProvider;
// a: the proxy runs with TUN granted; b: the network settings' autoSetSystemDns.
extern const Provider<VM2<bool, bool>> autoSetSystemDnsStateProvider;
extern const Provider<std::optional<Profile>> currentProfileProvider;
extern const ProviderFamily<std::optional<Profile>, std::optional<qint64>> profileProvider;
// A new map object on every computation, so every computation notifies.
extern const Provider<QMap<QString, QString>> selectedMapProvider;
extern const FutureProviderFamily<std::optional<Script>, std::optional<qint64>> scriptProvider;
extern const FutureProviderFamily<SetupState, std::optional<qint64>> setupStateProvider;
// The last completed setup state of the current profile; none before the first.
extern const Provider<std::optional<SetupState>> currentSetupStateProvider;
