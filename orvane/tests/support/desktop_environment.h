#pragma once

// Keeps a start-up under test away from the user's desktop: the runtime directory (where the single instance
// listens), the data directory (URL-scheme handlers) and the configuration directory (start at login) all lie
// under `root`.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

inline QProcessEnvironment isolatedDesktopEnvironment(const QString &root)
{
    const QString runtime = root + QStringLiteral("/xdg-runtime");
    // The runtime directory must be the user's alone.
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/xdg-data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/xdg-config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// The same for this process, before anything asks for those directories.
inline void isolateDesktopEnvironment(const QString &root)
{
    const QProcessEnvironment environment = isolatedDesktopEnvironment(root);
    for (const char *name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, environment.value(QString::fromLatin1(name)).toUtf8());
}
