#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// How long a fixture server may take to start, answer or stop before a test gives up on it.
inline constexpr int kFixtureWaitMs = 15000;

// A fixture server of testing/ as a child process: $BUILD_BIN_DIR/<program> started with `arguments`, its base
// address read from the first line it prints. Stopped with the object.
class FixtureServerProcess
{
public:
    FixtureServerProcess() = default;
    ~FixtureServerProcess();
    FixtureServerProcess(const FixtureServerProcess &) = delete;
    FixtureServerProcess &operator=(const FixtureServerProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments);
    void stop();

    QString baseUrl() const
    {
        return m_baseUrl;
    }
    quint16 port() const;

private:
    QProcess m_process;
    QString m_baseUrl;
};
