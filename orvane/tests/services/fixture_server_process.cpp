/*
 * Launches a program from $BUILD_BIN_DIR and forwards its stderr to the test's own, then blocks
 * until the child prints a full line, which is taken as its base address. start fails when the
 * process does not start, prints no line within kFixtureWaitMs, or announces an address outside
 * 127.0.0.x. stop asks the process to terminate and kills it only if it lingers, and the
 * destructor calls it.
 */
#include "fixture_server_process.h"

#include <QDir>
#include <QUrl>

FixtureServerProcess::~FixtureServerProcess()
{
    stop();
}

bool FixtureServerProcess::start(const QString &program, const QStringList &arguments)
{
    const QString path = QDir(qEnvironmentVariable("BUILD_BIN_DIR")).filePath(program);
    m_process.setProgram(path);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(kFixtureWaitMs)) {
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(path));
        return false;
    }
    // Waits for a whole line, so a partly written address is never read.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kFixtureWaitMs)) {
            qWarning("%s announced no address", qPrintable(program));
            return false;
        }
    }
    m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed();
    return m_baseUrl.startsWith(QStringLiteral("http://127.0.0."));
}

void FixtureServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(kFixtureWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kFixtureWaitMs);
    }
}

quint16 FixtureServerProcess::port() const
{
    return static_cast<quint16>(QUrl(m_baseUrl).port());
}
