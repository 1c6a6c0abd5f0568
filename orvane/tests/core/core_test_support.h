#pragma once

// Shared pieces of the core-link tests: a recording event listener, a log capture and helper services that are
// never usable or that start a given core themselves.

#include "common/common_print.h"
#include "core/core_event_manager.h"
#include "core/core_helper.h"
#include "core/link_secret.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTest>

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the file, creating its folder.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The processes this process has started that are still running (zombies left out): the cores a test left behind.
inline QList<qint64> childProcessIds()
{
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // "pid (name) state ppid ...": the name may hold blanks, so the fields are read after its last ')'.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self && fields[0] != "Z")
            children.append(entry.toLongLong());
    }
    return children;
}

// The children that are cores: the application also runs short-lived helpers of the desktop (xdg-mime, say).
inline QList<qint64> coreProcessIds()
{
    QList<qint64> cores;
    for (const qint64 pid : childProcessIds()) {
        if (readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "TamskCore")
            cores.append(pid);
    }
    return cores;
}

inline int childProcessCount()
{
    return int(childProcessIds().size());
}

// Whether something accepts connections on the loopback port.
inline bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return socket.waitForConnected(2000);
}

// The descriptors this process holds open.
inline int openDescriptorCount()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// Every event the hub dispatches, in order.
class EventRecorder : public CoreEventListener
{
public:
    EventRecorder()
    {
        coreEventManager().addListener(this);
    }
    ~EventRecorder() override
    {
        coreEventManager().removeListener(this);
    }

    void onLog(const Log &log) override
    {
        logs.append(log);
    }
    void onDelay(const Delay &delay) override
    {
        delays.append(delay);
    }
    void onRequest(const TrackerInfo &connection) override
    {
        requests.append(connection);
    }
    void onLoaded(const QString &providerName) override
    {
        loaded.append(providerName);
    }
    void onCrash(const QString &message) override
    {
        crashes.append(message);
    }

    bool hasLog(const QString &payload) const
    {
        for (const Log &log : logs) {
            if (log.payload == payload)
                return true;
        }
        return false;
    }
    bool hasLogContaining(const QString &part) const
    {
        for (const Log &log : logs) {
            if (log.payload.contains(part))
                return true;
        }
        return false;
    }

    QList<Log> logs;
    QList<Delay> delays;
    QList<TrackerInfo> requests;
    QStringList loaded;
    QStringList crashes;
};

// The application log's lines while the object lives.
class LogCapture
{
public:
    struct Line
    {
        LogLevel level;
        QString payload;
    };

    LogCapture()
    {
        commonPrint().setSink([this](LogLevel level, const QString &payload, const QString &) {
            lines.append({level, payload});
        });
        commonPrint().setAttached(true);
    }
    ~LogCapture()
    {
        commonPrint().setAttached(false);
        commonPrint().setSink({});
    }

    bool contains(LogLevel level, const QString &payload) const
    {
        for (const Line &line : lines) {
            if (line.level == level && line.payload == payload)
                return true;
        }
        return false;
    }

    bool containsPrefix(LogLevel level, const QString &prefix) const
    {
        for (const Line &line : lines) {
            if (line.level == level && line.payload.startsWith(prefix))
                return true;
        }
        return false;
    }

    QList<Line> lines;
};

// A helper service that is not there.
class AbsentHelper : public CoreHelper
{
public:
    QCoro::Task<bool> isUsable() override
    {
        co_return false;
    }
    QCoro::Task<bool> startCore(QString, QString) override
    {
        co_return false;
    }
    QCoro::Task<bool> stopCore() override
    {
        ++stopCalls;
        co_return false;
    }

    int stopCalls = 0;
};

// A usable helper service that starts `program` itself, handing the secret over as the real one does, with an
// environment of its own (a fake core's script).
class StartingHelper : public CoreHelper
{
public:
    StartingHelper(QString program, QProcessEnvironment environment)
        : m_program(std::move(program)), m_environment(std::move(environment))
    {
    }
    ~StartingHelper() override
    {
        stop();
    }

    QCoro::Task<bool> isUsable() override
    {
        co_return true;
    }
    QCoro::Task<bool> startCore(QString arg, QString linkSecret) override
    {
        stop();
        ++startCalls;
        m_process = new QProcess;
        QProcessEnvironment environment = m_environment;
        environment.insert(QString::fromLatin1(linkSecretVariable), linkSecret);
        m_process->setProcessEnvironment(environment);
        m_process->start(m_program, {arg});
        co_return m_process->waitForStarted();
    }
    QCoro::Task<bool> stopCore() override
    {
        ++stopCalls;
        stop();
        co_return true;
    }

    int startCalls = 0;
    int stopCalls = 0;

private:
    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished();
        delete m_process;
        m_process = nullptr;
    }

    QString m_program;
    QProcessEnvironment m_environment;
    QProcess *m_process = nullptr;
};
