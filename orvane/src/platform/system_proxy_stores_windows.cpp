#include "platform/wininet_proxy_store.h"

namespace platform {

// Each connection has a proxy setting of its own: the LAN settings and every dial-up and VPN entry known
// when the application starts.
SystemProxyStores makeSystemProxyStores()
{
    SystemProxyStores stores;
    for (const QString &connection : winInetConnections())
        stores.push_back(std::make_unique<WinInetProxyStore>(connection));
    return stores;
}

} // namespace platform
