/*
 * Resolves every path the application uses from two roots. The home directory is the override or
 * the platform's application-data location, made private and cached on first use. The executable
 * directory is the override or the running program's directory. Most getters only join strings and
 * convert them to native separators. Only homeDirPath creates or changes anything on disk, and the
 * core and helper lookups test which files exist. appPath gives one instance per thread, so
 * overrides set on one thread do not reach another.
 */
#include "common/app_path.h"

#include "common/file_error.h"
#include "common/file_ext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
// Base names without extension; executableExtension is appended where an executable path is
// formed.
const QString coreBaseName = QStringLiteral("TamskCore");
const QString helperBaseName = QStringLiteral("TamskHelperService");
const QString legacyHelperBaseName = QStringLiteral("TrevikHelperService");

QString join(const QString &directory, const QString &name)
{
    // The name is joined with '/' and the whole text is then converted, so mixed separators come
    // out uniform.
    return QDir::toNativeSeparators(directory + QLatin1Char('/') + name);
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// The home directory holds profiles, settings and the database: other users must not read it, also when an older
// run created it with looser rights.
void makePrivateDir(const QString &path)
{
    FileExt::ensureDir(path);
    constexpr QFile::Permissions othersRights =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    constexpr QFile::Permissions userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Changes rights only when group or others hold any: 0755 becomes 0700, while 0700 is left
    // alone. A failed change throws.
    if ((QFileInfo(path).permissions() & othersRights) && !QFile::setPermissions(path, userOnly))
        throw FileError(path, QStringLiteral("Cannot make the directory private"));
}
} // namespace

AppPath::AppPath() = default;

QString AppPath::homeDirPath() const
{
    // Cached after the first success. A throw leaves the cache empty, so the next call tries
    // again.
    if (!m_homeDir) {
        QString path = m_homeOverride;
        if (path.isEmpty())
            path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Reached only when both the override and the platform location are empty.
        if (path.isEmpty())
            throw FileError(QString(), QStringLiteral("No application data location on this system"));
        makePrivateDir(path);
        // cleanPath drops redundant separators and "..", so "/a/b/../c/" becomes "/a/c".
        m_homeDir = QDir::toNativeSeparators(QDir::cleanPath(path));
    }
    return *m_homeDir;
}

QString AppPath::homeChild(const QString &name) const
{
    return join(homeDirPath(), name);
}

QString AppPath::databasePath() const
{
    return homeChild(QStringLiteral("database.sqlite"));
}

QString AppPath::sharedPreferencesPath() const
{
    return homeChild(QStringLiteral("shared_preferences.json"));
}

QString AppPath::configFilePath() const
{
    return homeChild(QStringLiteral("config.yaml"));
}

QString AppPath::colorSchemeCachePath() const
{
    return homeChild(QStringLiteral("color_scheme_cache.json"));
}

QString AppPath::lockFilePath() const
{
    return homeChild(QStringLiteral("Tamsk.lock"));
}

QString AppPath::profilesPath() const
{
    return homeChild(QStringLiteral("profiles"));
}

QString AppPath::getProfilePath(qint64 id) const
{
    // Id 42 gives "42.yaml" inside the profiles directory.
    return join(profilesPath(), QString::number(id) + QStringLiteral(".yaml"));
}

QString AppPath::getProvidersRootPath() const
{
    return join(profilesPath(), QStringLiteral("providers"));
}

QString AppPath::scriptsDirPath() const
{
    return homeChild(QStringLiteral("scripts"));
}

QString AppPath::getScriptPath(const QString &id) const
{
    // The id is used as the file name as it stands.
    return join(scriptsDirPath(), id + QStringLiteral(".js"));
}

QString AppPath::webViewDataPath() const
{
    return homeChild(QStringLiteral("EBWebView"));
}

QString AppPath::tempDirPath() const
{
    return QDir::toNativeSeparators(QDir::tempPath());
}

QString AppPath::downloadDirPath() const
{
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

std::unique_ptr<QTemporaryFile> AppPath::createTempFile() const
{
    // The run of X's is replaced by random characters to form the name.
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tempXXXXXXXXXXXX"));
    // open() creates the file; on failure the template and the error text go into the FileError.
    if (!file->open())
        throw FileError(file->fileTemplate(), file->errorString());
    return file;
}

QString AppPath::executableDirPath() const
{
    // A non-empty override wins over the program's real directory.
    if (!m_executableDirOverride.isEmpty())
        return QDir::toNativeSeparators(m_executableDirOverride);
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString AppPath::executableExtension() const
{
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return QString();
#endif
}

QString AppPath::executable(const QString &baseName) const
{
    return join(executableDirPath(), baseName + executableExtension());
}

QString AppPath::corePath() const
{
    return executable(coreBaseName);
}

QString AppPath::corePathForProcessStart() const
{
    const QString beside = corePath();
    if (isFile(beside))
        return beside;
    // Parent of the executable directory: with the program in /build/Debug, the second candidate
    // is /build/Release/ plus the core name.
    const QString parent = QFileInfo(QDir::fromNativeSeparators(executableDirPath())).absolutePath();
    const QString release = join(join(parent, QStringLiteral("Release")), coreBaseName + executableExtension());
    if (isFile(release))
        return release;
    return beside;
}

QString AppPath::helperServiceName() const
{
    // The current name is preferred; the legacy name is used only when its file alone exists. When
    // neither exists, the current name is returned.
    if (isFile(executable(helperBaseName)))
        return helperBaseName;
    if (isFile(executable(legacyHelperBaseName)))
        return legacyHelperBaseName;
    return helperBaseName;
}

QString AppPath::helperPath() const
{
    return executable(helperServiceName());
}

void AppPath::setHomeDirOverride(const QString &path)
{
    m_homeOverride = path;
    // Resetting the cache makes the next homeDirPath resolve, and create, the new location.
    m_homeDir.reset();
}

void AppPath::setExecutableDirOverride(const QString &path)
{
    m_executableDirOverride = path;
}

AppPath &appPath()
{
    // Created lazily on each thread, so overrides and the cached home path apply only to the
    // thread that set them.
    thread_local AppPath paths;
    return paths;
}
