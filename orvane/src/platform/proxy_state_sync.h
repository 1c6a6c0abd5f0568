#pragma once

#include "models/view_state.h"
#include "platform/proxy_channel.h"

#include <optional>

namespace platform {

// Keeps the operating system's proxy in step with the proxy state: "StartProxy" with the mixed port and the
// bypass list while the proxy runs and the system-proxy switch is on, "StopProxy" otherwise. It acts on every
// state that differs from the one before, the first included: at start-up the proxy does not run yet, so the
// first state sends "StopProxy", which gives back a setting a crashed run left behind. Calls are not awaited;
// the channel runs them in order. Wired to the proxy-state cell with immediate delivery:
//
//     container.listen(proxyStateProvider, [&sync](const ProxyState &state) { sync.update(state); },
//                      FireImmediately::yes).bindTo(owner);
class ProxyStateSync
{
public:
    explicit ProxyStateSync(ProxyChannel &channel);

    void update(const ProxyState &state);

private:
    ProxyChannel &m_channel;
    std::optional<ProxyState> m_last;
};

} // namespace platform
