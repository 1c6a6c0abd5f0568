/*
 * Implements the helper service manager with systemd. available requires both pkexec and systemctl
 * to be found on the PATH. query runs systemctl show for the LoadState and ActiveState of the unit
 * named after the unit file. install runs the argument vectors from linuxHelperInstallCommands one
 * after another and collects a log line with the exit code of each, and ok follows the last one.
 */
#include "platform/helper_install_command.h"
#include "platform/helper_service_manager.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// pkexec waits for the user at the password prompt; the bound only keeps a forgotten prompt from
// holding the installation for ever.
constexpr int installStepTimeoutMs = 300'000;
// Bounds the systemctl show query, which needs no user interaction.
constexpr int queryTimeoutMs = 10'000;

// The systemd side: the helper is a system unit, installed and started through pkexec.
class SystemdHelperServiceManager final : public HelperServiceManager
{
public:
    bool available() const override
    {
        return !pkexecPath().isEmpty() && !systemctlPath().isEmpty();
    }

    QCoro::Task<ServiceManagerState> query(const HelperServiceLocation &location) override
    {
        const QString systemctl = systemctlPath();
        if (systemctl.isEmpty())
            co_return ServiceManagerState::absent;
        QProcess process;
        process.start(systemctl, {QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                                  QStringLiteral("--property=ActiveState"), unitName(location)});
        const bool finished = co_await qCoro(process).waitForFinished(queryTimeoutMs);
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            co_return ServiceManagerState::absent; // no systemd here: the helper is not usable
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        // systemctl reports an unknown unit with LoadState not-found.
        if (property(output, QStringLiteral("LoadState")) == QStringLiteral("not-found"))
            co_return ServiceManagerState::absent;
        // Any ActiveState other than "active", such as "failed" or "activating", maps to other.
        co_return property(output, QStringLiteral("ActiveState")) == QStringLiteral("active")
            ? ServiceManagerState::running
            : ServiceManagerState::other;
    }

    QCoro::Task<InstallLaunch> install(const HelperServiceLocation &location, bool removePresent) override
    {
        InstallLaunch launch;
        // Returns ok false with only a warning when the tools or the unit file are missing, so no
        // process is started.
        if (!available() || !QFileInfo::exists(location.unitPath)) {
            launch.warnings << QStringLiteral("linux helper not installable, skip: pkexec or systemctl missing, or "
                                              "no unit file at ") +
                                   location.unitPath;
            co_return launch;
        }
        const QList<QStringList> commands = linuxHelperInstallCommands(
            pkexecPath(), systemctlPath(), location.unitPath, unitName(location), currentUserName(), removePresent);
        for (const QStringList &command : commands) {
            QProcess process;
            process.setProgram(command.first());
            process.setArguments(command.mid(1));
            process.start();
            const bool finished = co_await qCoro(process).waitForFinished(installStepTimeoutMs);
            if (!finished)
                process.kill();
            // -1 stands for a timeout or a crash, so neither can pass for success.
            const int code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            launch.warnings << QStringLiteral("linux pkexec: ") + command.join(QLatin1Char(' ')) +
                                   QStringLiteral(" exitCode:") + QString::number(code);
            // Like the "&" steps of the Windows command line, a failed removal does not stop the rest.
            launch.ok = code == 0;
        }
        co_return launch;
    }

private:
    // One "Name=value" line of `systemctl show`.
    static QString property(const QString &output, const QString &name)
    {
        const QString prefix = name + QLatin1Char('=');
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
        }
        return {};
    }
    // The installing user, whom the installation adds to the helper's group.
    static QString currentUserName()
    {
        // Holds the strings getpwuid_r fills in; when the lookup fails, the numeric effective uid
        // is returned instead of a name.
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd *found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
            return QString::number(::geteuid());
        return QString::fromLocal8Bit(entry.pw_name);
    }
    static QString pkexecPath()
    {
        // Searches the PATH; an empty string means pkexec was not found, which makes available
        // false.
        return QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    }
    static QString systemctlPath()
    {
        return QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    }
    static QString unitName(const HelperServiceLocation &location)
    {
        // The unit is known by its file's name: /opt/app/helper.service gives helper.service.
        return QFileInfo(location.unitPath).fileName();
    }
};

} // namespace

std::unique_ptr<HelperServiceManager> makeSystemHelperServiceManager()
{
    return std::make_unique<SystemdHelperServiceManager>();
}

} // namespace platform
