/*
 * Keeps the start-at-login entry on Linux as an XDG autostart desktop file in the user's
 * configuration directory. The constructor builds the Exec line once. isEnabled reads the user's
 * file back and compares it with that line, and enable writes a full entry. disable deletes the
 * user's file, or, when a system directory has a file of the same name, writes a masking entry in
 * its place.
 */
#include "platform/auto_launch_store.h"
#include "platform/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform {

namespace {

// $XDG_CONFIG_HOME/autostart/<name>.desktop. An entry of the same name in a system directory ($XDG_CONFIG_DIRS,
// a package's) is masked with Hidden=true when start at login is off, as the autostart rules ask; without one the
// user's entry is simply removed.
class XdgAutostartStore final : public AutoLaunchStore
{
public:
    XdgAutostartStore(const QString &name, const QString &executablePath)
        : m_name(name), m_execLine(desktopExecLine(executablePath))
    {
    }

    bool isEnabled() const override
    {
        // Only the user's file is read. A missing one gives an empty map, whose empty Exec fails
        // the comparison, so the result is false.
        const QMap<QString, QString> entry = readDesktopEntry(userEntryPath());
        // The Exec line must match exactly, so an entry for another executable path counts as off.
        return entry.value(QStringLiteral("Exec")) == m_execLine &&
               entry.value(QStringLiteral("Hidden")).compare(QStringLiteral("true"), Qt::CaseInsensitive) != 0 &&
               entry.value(QStringLiteral("X-GNOME-Autostart-enabled"))
                       .compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0;
    }

    bool enable() override
    {
        // The autostart directory may not exist yet.
        if (!QDir().mkpath(autostartDir()))
            return false;
        return writeDesktopEntry(userEntryPath(),
                                 {{QStringLiteral("Type"), QStringLiteral("Application")},
                                  {QStringLiteral("Name"), m_name},
                                  {QStringLiteral("Exec"), m_execLine},
                                  {QStringLiteral("Terminal"), QStringLiteral("false")},
                                  {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}});
    }

    bool disable() override
    {
        // Success means the file is gone, so a file that was already missing also counts.
        if (!systemEntryExists()) {
            QFile::remove(userEntryPath());
            return !QFile::exists(userEntryPath());
        }
        if (!QDir().mkpath(autostartDir()))
            return false;
        return writeDesktopEntry(userEntryPath(), {{QStringLiteral("Type"), QStringLiteral("Application")},
                                                   {QStringLiteral("Name"), m_name},
                                                   {QStringLiteral("Hidden"), QStringLiteral("true")}});
    }

private:
    static QString autostartDir()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    }

    QString fileName() const
    {
        return m_name + QStringLiteral(".desktop");
    }
    QString userEntryPath() const
    {
        return QDir(autostartDir()).filePath(fileName());
    }

    bool systemEntryExists() const
    {
        const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        // Index 0 is the writable user location, the one autostartDir uses, so the scan starts at
        // 1 to see only system directories.
        for (qsizetype i = 1; i < locations.size(); ++i) {
            if (QFile::exists(locations.at(i) + QStringLiteral("/autostart/") + fileName()))
                return true;
        }
        return false;
    }

    QString m_name;
    QString m_execLine;
};

} // namespace

std::unique_ptr<AutoLaunchStore> makeAutoLaunchStore(const QString &name, const QString &executablePath)
{
    return std::make_unique<XdgAutostartStore>(name, executablePath);
}

} // namespace platform
