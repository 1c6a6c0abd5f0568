#pragma once

// Setting the core up with the current profile: the core parses the profile's file, the override script or the
// user's added rules apply, the real configuration is built on a worker, written as YAML to "config.yaml" and
// loaded by the core. The controller reads its cells into SetupConfigInputs and calls runSetupConfig after it has
// settled the TUN state (and re-downloaded a profile whose file is missing).

#include "common/json.h"
#include "core/core_controller.h"
#include "models/kelvo_config.h"
#include "models/setup_state.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <stdexcept>

// What the real configuration of one set-up is built from.
struct ProfileBuildInputs
{
    // The patch with its TUN switch as actually granted.
    KelvoConfig patch;
    // The set-up state of the current profile (no profile id when none is current).
    SetupState setupState;
    RouteMode routeMode = RouteMode::bypassPrivate;
    bool appendSystemDns = false;
    // The application's user agent, for a patch without a global one.
    QString defaultUA;
};

struct SetupConfigInputs
{
    ProfileBuildInputs build;
    // Read at every attempt: the current profile's selected lines and the test URL.
    std::function<SetupParams()> setupParams = [] { return SetupParams{}; };
    // Runs as soon as the load request is on its way, before its reply.
    std::function<void()> preload;
    // Initialises the core again after it answered "not initialized".
    std::function<QCoro::Task<void>()> reinitCore;
};

// The load failed: what() is the core's text ("not initialized" when a second attempt found the core
// uninitialised again).
class SetupConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace ProfileSetup {
// The real configuration of the input's profile; the patch's settings alone without a profile. While the patch opens
// the external controller it carries "secret": the profile's own, else the application's token. Fails with the core's
// message when it cannot parse the profile, and with the script's message when the override script throws or runs out
// of time.
QCoro::Task<Json> getProfile(CoreController &core, ProfileBuildInputs inputs);

// Stores the set-up state as the last one pushed, builds the configuration (with the external controller's token
// while the patch opens it, see controller_secret.h), writes "config.yaml" (user-only) and has the core load it,
// retrying once after re-initialising a core that answered "not initialized". On any failure the core keeps the
// configuration it runs.
QCoro::Task<void> runSetupConfig(CoreController &core, SetupConfigInputs inputs);
} // namespace ProfileSetup
