/*
 * Holds the process's one proxy channel client, created on the first proxyClient call unless a
 * client was installed before.
 */
#include "app/proxy_client.h"

#include "platform/system_proxy_channel.h"

#include <vector>

namespace {

struct ProxyClientSlot
{
    // Separate from current: installing none leaves current null, yet proxyClient then no longer
    // creates the system channel.
    bool installed = false;
    platform::ProxyChannel *current = nullptr;
    // Every client ever installed: calls under way on a replaced one still finish.
    std::vector<std::unique_ptr<platform::ProxyChannel>> owned;
};

ProxyClientSlot &slot()
{
    static ProxyClientSlot *instance = new ProxyClientSlot;
    return *instance;
}

} // namespace

platform::ProxyChannel *proxyClient()
{
    if (!slot().installed)
        setProxyClient(platform::makeSystemProxyChannel());
    return slot().current;
}

void setProxyClient(std::unique_ptr<platform::ProxyChannel> client)
{
    slot().installed = true;
    slot().current = client.get();
    if (client)
        slot().owned.push_back(std::move(client));
}
