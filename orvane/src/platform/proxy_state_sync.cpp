#include "platform/proxy_state_sync.h"

namespace platform {

ProxyStateSync::ProxyStateSync(ProxyChannel &channel) : m_channel(channel) {}

void ProxyStateSync::update(const ProxyState &state)
{
    if (m_last == state)
        return;
    m_last = state;
    // The calls run on without us; their results tell nothing the state does not.
    if (state.isStart && state.systemProxy) {
        // A port out of range goes as 0, which the channel refuses, rather than cut down to another port.
        const int port = state.port >= 1 && state.port <= 65535 ? int(state.port) : 0;
        m_channel.startProxy(port, state.bassDomain);
    } else {
        m_channel.stopProxy();
    }
}

} // namespace platform
