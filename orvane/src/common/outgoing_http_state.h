#pragma once

#include <QMutex>
#include <QString>

#include <optional>

// What the application's own HTTP requests depend on, read when each request is opened: whether the proxy runs,
// the core's mixed port, the system-proxy switch and the global user agent of the core-configuration patch. The
// state cells push their values in (providers/outgoing_http_binding.h). Safe to use from any thread: network
// access managers ask for proxies on their own threads too.
class OutgoingHttpState
{
public:
    bool proxyRunning() const;
    void setProxyRunning(bool running);

    int mixedPort() const;
    void setMixedPort(int port);

    bool systemProxyOn() const;
    void setSystemProxyOn(bool on);

    void setGlobalUa(std::optional<QString> globalUa);
    // The global user agent when it is not blank, else the application's own.
    QString applicationUserAgent() const;

private:
    mutable QMutex m_mutex;
    bool m_proxyRunning = false;
    int m_mixedPort = 7890;
    bool m_systemProxyOn = false;
    std::optional<QString> m_globalUa;
};

OutgoingHttpState &outgoingHttpState();
