#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

// Where the helper service lies and under which name the system's service manager knows it.
struct HelperServiceLocation
{
    QString serviceName; // "TamskHelperService" (Windows service; the systemd unit's name on Linux)
    QString helperPath;  // the helper executable beside the application
    QString unitPath;    // Linux: the systemd unit file beside the application
};

// What the service manager says about the helper service.
enum class ServiceManagerState
{
    absent,  // no service of that name
    running, // reported as running
    other    // known, but not running (or not telling)
};

struct InstallLaunch
{
    bool ok = false;      // the elevated command was launched (Windows) or succeeded (Linux)
    QStringList warnings; // lines for the application log
};

// The system's service manager as far as the helper service needs it. Windows: `sc query` and one
// elevated cmd.exe command line through the shell's "runas" verb. Linux: systemctl and pkexec.
class HelperServiceManager
{
public:
    virtual ~HelperServiceManager() = default;

    // False where the helper cannot be installed or started here (Linux without pkexec or systemctl).
    virtual bool available() const = 0;
    virtual QCoro::Task<ServiceManagerState> query(const HelperServiceLocation &location) = 0;
    // Installs (removing a present service first when asked) and starts the helper service.
    virtual QCoro::Task<InstallLaunch> install(const HelperServiceLocation &location, bool removePresent) = 0;
};

// The manager of the running system (helper_service_manager_windows.cpp / _linux.cpp).
std::unique_ptr<HelperServiceManager> makeSystemHelperServiceManager();

} // namespace platform
