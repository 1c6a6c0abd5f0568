#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The parameters for `cmd.exe`, run elevated, that install and start the helper service: first the
// removal of the legacy "TrevikHelperService" when the service is "TamskHelperService", then the removal
// of the present service when `removePresent`, then its creation with automatic start and its start.
// The service's executable path is stored quoted, so that a path with blanks cannot name another program.
// Empty when the helper path holds a character that cmd.exe would read as part of the command (quotes,
// %, &, |, <, >, ^, !, control characters): that path cannot be passed safely.
std::optional<QString> windowsHelperInstallParameters(const QString &serviceName, const QString &helperPath,
                                                      bool removePresent);

// The group whose members the Linux helper serves (besides root): the installation creates it and adds
// the installing user.
inline const QString linuxHelperGroup = QStringLiteral("tamsk-helper");

// The Linux counterpart: one argument vector (program first) for pkexec, so that the user is asked once.
// It runs a fixed shell script that takes every value as a positional argument, never as script text:
// a present unit is first disabled and stopped (that step may fail harmlessly), then the group is
// created, `userName` added to it, and the unit file beside the application linked into systemd,
// enabled and started.
QList<QStringList> linuxHelperInstallCommands(const QString &pkexecPath, const QString &systemctlPath,
                                              const QString &unitPath, const QString &unitName, const QString &userName,
                                              bool removePresent);

} // namespace platform
