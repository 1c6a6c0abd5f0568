/*
 * Manages the helper as a Windows service through system tools. It reads the service state by
 * running "sc query" and installs the helper by launching cmd.exe elevated. The install command
 * text comes from windowsHelperInstallParameters, and each launch result is added to the caller's
 * warnings.
 */
#include "platform/helper_install_command.h"
#include "platform/helper_service_manager.h"

#include <QCoroProcess>
#include <QProcess>

#include <windows.h>

#include <shellapi.h>

namespace platform {

namespace {

// Ten seconds. A query that is still running after this reads as absent rather than waiting on.
constexpr int queryTimeoutMs = 10'000;

// Runs cmd.exe with these parameters through the shell's "runas" verb (the elevation prompt), hidden.
// Returns once cmd.exe has been launched or refused, not when it has finished.
bool runas(const QString &parameters, QStringList &warnings)
{
    const std::wstring file = L"cmd.exe";
    const std::wstring arguments = parameters.toStdWString();
    const HINSTANCE result = ShellExecuteW(nullptr, L"runas", file.c_str(), arguments.c_str(), nullptr, SW_HIDE);
    // ShellExecuteW reports success as a value above 32 and failure as 32 or less, so the handle
    // is read as a number. That number is logged in either case.
    const auto code = reinterpret_cast<INT_PTR>(result);
    warnings << QStringLiteral("windows runas: cmd.exe ") + parameters + QStringLiteral(" resultCode:") +
                    QString::number(code);
    return code > 32;
}

class WindowsHelperServiceManager final : public HelperServiceManager
{
public:
    bool available() const override
    {
        return true;
    }

    QCoro::Task<ServiceManagerState> query(const HelperServiceLocation &location) override
    {
        QProcess process;
        // A timeout, a crash or any nonzero exit of sc, including a query for a service that does
        // not exist, all count as absent.
        process.start(QStringLiteral("sc"), {QStringLiteral("query"), location.serviceName});
        const bool finished = co_await qCoro(process).waitForFinished(queryTimeoutMs);
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            co_return ServiceManagerState::absent;
        // Decoded with the local 8-bit code page, the encoding of console tools. Any output
        // holding "RUNNING" reads as running; other states read as other.
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        co_return output.contains(QStringLiteral("RUNNING")) ? ServiceManagerState::running
                                                             : ServiceManagerState::other;
    }

    QCoro::Task<InstallLaunch> install(const HelperServiceLocation &location, bool removePresent) override
    {
        InstallLaunch launch;
        const std::optional<QString> parameters =
            windowsHelperInstallParameters(location.serviceName, location.helperPath, removePresent);
        // Without parameters nothing is launched, and the launch goes back with only the warning
        // set.
        if (!parameters) {
            launch.warnings << QStringLiteral("windows helper path cannot be passed to cmd.exe, skip "
                                              "registerService: ") +
                                   location.helperPath;
            co_return launch;
        }
        // True means only that the elevated cmd.exe started. The command may still fail, or the
        // user may close the prompt afterwards.
        launch.ok = runas(*parameters, launch.warnings);
        co_return launch;
    }
};

} // namespace

std::unique_ptr<HelperServiceManager> makeSystemHelperServiceManager()
{
    return std::make_unique<WindowsHelperServiceManager>();
}

} // namespace platform
