#pragma once

// The ordered start-up: the platform error hook, the operating system's version, the global state's init (the
// container), the backend client's storage, the run's ConfigSaver, and the application root. A throw anywhere
// gives the start-up error screen instead, and nothing else runs: no controller, no core.

#include <QCoroTask>
#include <QWidget>

#include <memory>

class ConfigSaver;
class ProviderContainer;

struct StartedApplication
{
    // Both none when start-up failed.
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ConfigSaver> saver;
    // The root, or the start-up error screen; not shown yet.
    std::unique_ptr<QWidget> window;
    bool failed = false;

    StartedApplication();
    StartedApplication(StartedApplication &&) noexcept;
    StartedApplication &operator=(StartedApplication &&) noexcept;
    // The window goes first, then the saver, then the container.
    ~StartedApplication();
};

QCoro::Task<StartedApplication> bootstrapApplication();

// The operating system's major version (the kernel's on Linux).
int systemMajorVersion();
