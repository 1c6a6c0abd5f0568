#pragma once

#include <QString>

#include <memory>
#include <optional>

class QTemporaryFile;

// Where the application keeps its data and where its companion executables lie. Every other part asks here for a
// path instead of building one.
//
// The home directory is the platform's application-data location (the core's home directory too); it is created
// user-only (0700) on first use and must survive restarts. Paths inside it are only formed, never created, except
// where a function says so. The executable directory is the directory of the running program, beside which the
// core and the helper service lie.
class AppPath
{
public:
    AppPath();

    // The application-support directory, created user-only when missing. Throws FileError when it cannot be
    // created.
    QString homeDirPath() const;
    QString databasePath() const;
    QString sharedPreferencesPath() const;
    QString configFilePath() const;
    // The colour schemes made in earlier runs, by their inputs.
    QString colorSchemeCachePath() const;
    QString lockFilePath() const;
    QString profilesPath() const;
    QString getProfilePath(qint64 id) const;
    QString getProvidersRootPath() const;
    QString scriptsDirPath() const;
    QString getScriptPath(const QString &id) const;
    // The data folder of the embedded web view.
    QString webViewDataPath() const;

    QString tempDirPath() const;
    QString downloadDirPath() const;
    // A new scratch file, already created and open: exclusive, user-only, with an unguessable name that begins
    // with "temp", in the temporary directory. Removed when the object is destroyed unless told otherwise.
    std::unique_ptr<QTemporaryFile> createTempFile() const;

    QString executableDirPath() const;
    // ".exe" on Windows, nothing elsewhere.
    QString executableExtension() const;
    QString corePath() const;
    // The core beside the executable; else the development build's "Release" directory beside the executable's
    // directory; else corePath(), whose start then fails in the caller.
    QString corePathForProcessStart() const;
    // "TamskHelperService", or the legacy "TrevikHelperService" when only that executable lies beside the program.
    QString helperServiceName() const;
    QString helperPath() const;

    // Test seams: another home directory (created on first use like the real one) and another executable
    // directory. An empty text returns to the platform's location.
    void setHomeDirOverride(const QString &path);
    void setExecutableDirOverride(const QString &path);

private:
    QString homeChild(const QString &name) const;
    QString executable(const QString &baseName) const;

    QString m_homeOverride;
    QString m_executableDirOverride;
    mutable std::optional<QString> m_homeDir;
};

// The application's paths on the calling thread; a background worker gets its own.
AppPath &appPath();
