#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform
{

// The parameters for `cmd.exe`, run elevated, that install and start the helper service: first the
// removal of the legacy "TrevikHelperService" when the service is "TamskHelperService", then the removal
// of the present service when `removePresent`, then its creation with automatic start and its start.
// The service's executable path is stored quoted, so that a path with blanks cannot name another program.
// Empty when the helper path holds a character that cmd.exe would read as part of the command (quotes,
// %, &, |, <, >, ^, !, control characters): that path cannot be passed safely.
std::optional<QString> windowsHelperInstallParameters(const QString &serviceName, const QString &helperPath,
                                                      bool removePresent);

// The Linux counterpart, run in order: each an argument vector (program first) for pkexec and
// systemctl, never a shell. Installing links the unit file beside the application into systemd, enables
// it and starts it; a present unit is first disabled and stopped (that step may fail harmlessly).
QList<QStringList> linuxHelperInstallCommands(const QString &pkexecPath, const QString &systemctlPath,
                                              const QString &unitPath, const QString &unitName, bool removePresent);

} // namespace platform
