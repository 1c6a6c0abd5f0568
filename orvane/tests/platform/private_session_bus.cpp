/*
 * Gives a test its own D-Bus session: the constructor points XDG_CONFIG_HOME and XDG_RUNTIME_DIR
 * into the object's temporary folder, starts dbus-daemon, and publishes its address in
 * DBUS_SESSION_BUS_ADDRESS. No step throws; a failure is stored as text, so callers check error()
 * before using the bus. The destructor sends SIGTERM to the pid the daemon printed.
 */
#include "private_session_bus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>

PrivateSessionBus::PrivateSessionBus()
{
    const QString runtime = m_folder.filePath(QStringLiteral("runtime"));
    QDir().mkpath(configHome());
    QDir().mkpath(runtime);
    // The runtime directory is made owner-only, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qunsetenv("GSETTINGS_BACKEND");

    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    QProcess process;
    // --fork lets the started process exit once the daemon runs, so waitForFinished returns. Both
    // print options write to descriptor 1, giving the address line and then the pid line.
    process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--print-pid=1")});
    if (!process.waitForFinished(10'000) || process.exitCode() != 0) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(process.readAllStandardError());
        return;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    // Anything other than exactly two lines is treated as a failed start.
    if (lines.size() != 2) {
        m_error = QStringLiteral("dbus-daemon printed no address and pid");
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed());
    m_pid = lines[1].trimmed().toLongLong();
}

PrivateSessionBus::~PrivateSessionBus()
{
    // dconf-service, started by the bus, leaves with it.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGTERM);
}
