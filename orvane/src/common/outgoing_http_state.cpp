/*
 * Holds the state that outgoing requests read. Every getter and setter takes the one mutex, so a
 * network thread never sees a half-written value, and the optional user agent in particular. One
 * process-wide instance is reached through outgoingHttpState.
 */
#include "common/outgoing_http_state.h"

#include "common/app_user_agent.h"

bool OutgoingHttpState::proxyRunning() const
{
    QMutexLocker locker(&m_mutex);
    return m_proxyRunning;
}

void OutgoingHttpState::setProxyRunning(bool running)
{
    QMutexLocker locker(&m_mutex);
    m_proxyRunning = running;
}

int OutgoingHttpState::mixedPort() const
{
    QMutexLocker locker(&m_mutex);
    return m_mixedPort;
}

void OutgoingHttpState::setMixedPort(int port)
{
    QMutexLocker locker(&m_mutex);
    m_mixedPort = port;
}

bool OutgoingHttpState::systemProxyOn() const
{
    QMutexLocker locker(&m_mutex);
    return m_systemProxyOn;
}

void OutgoingHttpState::setSystemProxyOn(bool on)
{
    QMutexLocker locker(&m_mutex);
    m_systemProxyOn = on;
}

void OutgoingHttpState::setGlobalUa(std::optional<QString> globalUa)
{
    QMutexLocker locker(&m_mutex);
    m_globalUa = std::move(globalUa);
}

QString OutgoingHttpState::applicationUserAgent() const
{
    QMutexLocker locker(&m_mutex);
    // The effective agent is computed while the lock is held, so m_globalUa cannot change midway.
    return AppUserAgent::effective(m_globalUa);
}

OutgoingHttpState &outgoingHttpState()
{
    // A function-local static is initialised once, and thread-safely, on first call.
    static OutgoingHttpState state;
    return state;
}
