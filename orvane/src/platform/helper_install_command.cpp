/*
 * Builds the elevated command lines that install the helper service. On Windows, one cmd.exe
 * parameter string chains the sc and taskkill steps: "&" joins the cleanup steps so their failures
 * do not stop what follows, and "&&" lets the start run only after the creation succeeds. The
 * helper path is checked first against characters that cmd.exe interprets. On Linux, every value
 * goes to a fixed sh -c script as a positional argument, run through pkexec.
 */
#include "platform/helper_install_command.h"

#include <algorithm>

namespace platform {

namespace {

const QString currentServiceName = QStringLiteral("TamskHelperService");
const QString legacyServiceName = QStringLiteral("TrevikHelperService");

// Rejects control characters and cmd.exe's quoting, variable, redirection, pipe, escape and
// delayed-expansion characters, and also the empty path.
bool safeForCommandLine(const QString &path)
{
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || QStringLiteral("\"%&|<>^!").contains(c))
            return false;
    }
    return !path.isEmpty();
}

// The file name of a Windows path, whatever system builds the command line.
QString fileNameOf(const QString &path)
{
    // Takes whichever separator comes last; with neither, lastIndexOf gives -1 and mid(0) returns
    // the whole path. Example: "C:\\Apps/x\\helper.exe" gives "helper.exe".
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/'))) + 1);
}

} // namespace

std::optional<QString> windowsHelperInstallParameters(const QString &serviceName, const QString &helperPath,
                                                      bool removePresent)
{
    if (!safeForCommandLine(helperPath))
        return std::nullopt;
    QStringList tokens{QStringLiteral("/c")};
    // Only an installation under the current name stops, kills and deletes the legacy service
    // first.
    if (serviceName == currentServiceName)
        tokens << QStringLiteral("sc") << QStringLiteral("stop") << legacyServiceName << QStringLiteral("&")
               << QStringLiteral("taskkill") << QStringLiteral("/F") << QStringLiteral("/IM")
               << legacyServiceName + QStringLiteral(".exe") << QStringLiteral("&") << QStringLiteral("sc")
               << QStringLiteral("delete") << legacyServiceName << QStringLiteral("&");
    // Kills the running executable by its image name, so that the service can be deleted and
    // recreated.
    if (removePresent)
        tokens << QStringLiteral("taskkill") << QStringLiteral("/F") << QStringLiteral("/IM") << fileNameOf(helperPath)
               << QStringLiteral("&") << QStringLiteral("sc") << QStringLiteral("delete") << serviceName
               << QStringLiteral("&");
    // sc takes "\"...\"" as a value with its quotes, so the service's image path is stored quoted.
    tokens << QStringLiteral("sc") << QStringLiteral("create") << serviceName
           << QStringLiteral("binPath= \"\\\"") + helperPath + QStringLiteral("\\\"\"") << QStringLiteral("start= auto")
           << QStringLiteral("&&") << QStringLiteral("sc") << QStringLiteral("start") << serviceName;
    return tokens.join(QLatin1Char(' '));
}

QList<QStringList> linuxHelperInstallCommands(const QString &pkexecPath, const QString &systemctlPath,
                                              const QString &unitPath, const QString &unitName, const QString &userName,
                                              bool removePresent)
{
    // $1 systemctl, $2 remove first (1 or 0), $3 unit name, $4 group, $5 user, $6 unit file.
    const QString script =
        QStringLiteral("if [ \"$2\" = 1 ]; then \"$1\" disable --now -- \"$3\" || true; fi; "
                       "groupadd -f -- \"$4\" && usermod -a -G \"$4\" -- \"$5\" && \"$1\" enable --now -- \"$6\"");
    // "sh" fills $0, so systemctlPath becomes $1 and the unit path $6, matching the script's
    // numbering.
    return {QStringList{pkexecPath, QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                        systemctlPath, removePresent ? QStringLiteral("1") : QStringLiteral("0"), unitName,
                        linuxHelperGroup, userName, unitPath}};
}

} // namespace platform
