#pragma once

#include <QNetworkProxyFactory>

class QNetworkAccessManager;

// The routing rule of every HTTP request the application makes itself (backend, subscriptions, probes): the host
// 127.0.0.1 and the backend hosts are reached directly; any other host goes through the core's mixed port while
// the proxy runs, and directly otherwise. Proxy state and port are those of the moment the request is opened, so a
// request opened while the proxy runs stays on it when the proxy stops meanwhile. Sockets and listeners that are not
// HTTP requests are always direct.
class OutgoingHttpProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    // The proxy of a request to `host` now: none, or the core's mixed port on 127.0.0.1.
    static QNetworkProxy proxyForHost(const QString &host);
};

namespace OutgoingHttpRouting {

// Makes the rule the application-wide proxy factory; once, at start-up.
void install();

// Qt's application-wide lookup sends every loopback name (localhost included) straight to its host, whatever the
// factory says; the application's own access managers therefore carry the rule themselves.
void applyTo(QNetworkAccessManager &manager);

} // namespace OutgoingHttpRouting
