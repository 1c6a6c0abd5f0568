#include "common/outgoing_http_routing.h"

#include "common/outgoing_http_state.h"
#include "config/bff_hosts.h"

#include <QNetworkAccessManager>

QList<QNetworkProxy> OutgoingHttpProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    // Only HTTP requests: the application's own listeners and plain sockets (the core link, the local servers)
    // never go through the proxy, and a listener handed an HTTP proxy could not listen at all.
    if (query.queryType() != QNetworkProxyQuery::UrlRequest) {
        return {QNetworkProxy::NoProxy};
    }
    return {proxyForHost(query.peerHostName())};
}

QNetworkProxy OutgoingHttpProxyFactory::proxyForHost(const QString &host)
{
    // Only the text 127.0.0.1: other names of this machine follow the proxy like any host.
    if (host == QLatin1String("127.0.0.1") || BffHosts::isBffHost(host)) {
        return QNetworkProxy::NoProxy;
    }
    const OutgoingHttpState &state = outgoingHttpState();
    if (!state.proxyRunning()) {
        return QNetworkProxy::NoProxy;
    }
    // The core's listeners bind 127.0.0.1 unless LAN access is on; naming it saves a refused try on ::1.
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(state.mixedPort()));
}

namespace OutgoingHttpRouting {

void install()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new OutgoingHttpProxyFactory);
}

void applyTo(QNetworkAccessManager &manager)
{
    manager.setProxyFactory(new OutgoingHttpProxyFactory);
}

} // namespace OutgoingHttpRouting
