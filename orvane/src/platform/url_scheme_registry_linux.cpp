#include "platform/desktop_entry.h"
#include "platform/url_scheme_registry.h"

#include "common/common_print.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace {

// A handler entry of its own, hidden from menus, so that it never shadows the application's menu entry.
const QString handlerEntryName = QStringLiteral("orvane-url-handler.desktop");
constexpr int toolTimeoutMs = 10'000;

bool runTool(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    QProcess process;
    process.start(path, arguments);
    const bool ok = process.waitForFinished(toolTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        process.kill();
    return ok;
}

} // namespace

void registerUrlScheme(const QString &scheme, const QString &executablePath)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (directory.isEmpty() || !QDir().mkpath(directory))
        throw std::runtime_error("cannot create the applications directory " + directory.toStdString());
    const QString entryPath = QDir(directory).filePath(handlerEntryName);

    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;
    const QMap<QString, QString> present = readDesktopEntry(entryPath);
    QStringList mimeTypes = present.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!mimeTypes.contains(mimeType))
        mimeTypes << mimeType;
    const QList<QPair<QString, QString>> entry{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Orvane")},
        {QStringLiteral("Exec"), desktopExecLine(executablePath, {QStringLiteral("%u")})},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("NoDisplay"), QStringLiteral("true")},
        {QStringLiteral("MimeType"), mimeTypes.join(QLatin1Char(';')) + QLatin1Char(';')}};
    // An entry that is already as it would be written stays untouched: a write waits for the disk, before the
    // first frame.
    const bool current = present.size() == entry.size() &&
                         std::all_of(entry.begin(), entry.end(), [&present](const QPair<QString, QString> &key) {
                             return present.value(key.first) == key.second;
                         });
    if (current)
        return;
    if (!writeDesktopEntry(entryPath, entry))
        throw std::runtime_error("cannot write " + entryPath.toStdString());
}

void claimUrlSchemes(const QStringList &schemes)
{
    // The entry alone does not make us the handler: the user's defaults (mimeapps.list) decide. A desktop
    // without the xdg tools still has the entry; the links then work where the desktop reads entries itself.
    for (const QString &scheme : schemes) {
        const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;
        if (!runTool(QStringLiteral("xdg-mime"), {QStringLiteral("default"), handlerEntryName, mimeType}))
            commonPrint().log(QStringLiteral("xdg-mime could not make us the handler of ") + mimeType,
                              LogLevel::warning);
    }
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (!directory.isEmpty())
        runTool(QStringLiteral("update-desktop-database"), {directory});
}

} // namespace platform
