#pragma once

#include <QString>

#include <memory>

namespace platform {

// The current user's start-at-login entry of the application. Windows: the value `name` under
// "Software\Microsoft\Windows\CurrentVersion\Run" (the quoted executable path) and the 12-byte value `name`
// (first byte 2: enabled) under "...\Explorer\StartupApproved\Run". Linux: the XDG autostart entry
// "<name>.desktop" in the user's configuration directory.
class AutoLaunchStore
{
public:
    virtual ~AutoLaunchStore() = default;

    // True when the entry starts this executable and the user has not disabled it.
    virtual bool isEnabled() const = 0;
    // Both yield whether the entry now is as asked.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};

std::unique_ptr<AutoLaunchStore> makeAutoLaunchStore(const QString &name, const QString &executablePath);

} // namespace platform
