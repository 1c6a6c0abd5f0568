#pragma once

// The ordered start-up: the process's services, the platform error hook, the single-instance lock (a later start
// hands over its link and ends before it reads any stored data) and the URL schemes, the operating system's version,
// the global state's init (the container), the outgoing-HTTP routing bound to the container, network detection's
// environment, the backend client's storage, the run's ConfigSaver, and the application root. A throw anywhere
// gives the start-up error screen instead, and nothing else runs: no controller, no core.

#include "common/picker.h"
#include "providers/subscription.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <vector>

class ConfigSaver;
class ProviderContainer;
class SecretStore;

// What the process takes from its surroundings, installed by the start-up before anything is read: the operating
// system's protected store (a memory store in tests) and the GUI's save dialog. One left out makes what needs it
// fail with a clear error (SecretStoreUnavailable, SaveDialogUnavailable) that its callers handle.
struct ProcessServices
{
    std::shared_ptr<SecretStore> secretStore;
    Picker::SaveDialog saveDialog;
};

struct StartedApplication
{
    // Both none when start-up failed.
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ConfigSaver> saver;
    // The outgoing-HTTP state's bindings to the container.
    std::vector<Subscription> outgoingHttp;
    // The root, or the start-up error screen; not shown yet. None when another instance runs.
    std::unique_ptr<QWidget> window;
    bool failed = false;
    // Another instance runs and has been handed this start's link: nothing was read or written, end with code 0.
    bool anotherInstance = false;

    StartedApplication();
    StartedApplication(StartedApplication &&) noexcept;
    StartedApplication &operator=(StartedApplication &&) noexcept;
    // The window goes first, then the bindings and the saver, then the container.
    ~StartedApplication();
};

QCoro::Task<StartedApplication> bootstrapApplication(ProcessServices services);

// The operating system's major version (the kernel's on Linux).
int systemMajorVersion();
