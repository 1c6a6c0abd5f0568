/*
 * Starts, moves and stops the three proxy listeners (mixed, HTTP-only, SOCKS-only), each a
 * MixedListener built once in the constructor and rebound on every bind() call. bind() resolves
 * one listen address from the settings and moves each listener to its configured port, gathering
 * failures and waits for ports into caller-owned strings. record() then publishes the bound
 * endpoints to the shared OwnListeners under a fixed role name per listener. When a listener's
 * wait for a port ends, its callback turns the port, outcome and detail into a log line for
 * reportAwaitedMove_.
 */
#include "net/proxy_listeners.h"

namespace tamsk::net {

namespace {

// Where listeners bind (config::listenHost): every interface means both address families where the machine has
// IPv6; an address that does not parse means every interface too.
asio::ip::address listenAddress(const config::RuntimeSettings &settings)
{
    error_code ec;
    auto address = asio::ip::make_address(config::listenHost(settings), ec);
    if (ec || address == asio::ip::address(asio::ip::address_v4::any()))
        return asio::ip::address_v6::any();
    return address;
}

} // namespace

// The initializer order follows the member order, so reportAwaitedMove_ is built before, and
// destroyed after, the listeners whose callbacks call it.
ProxyListeners::ProxyListeners(asio::io_context &control, IoContextPool &workers,
                               std::shared_ptr<OwnListeners> ownListeners, AwaitedMoveReport reportAwaitedMove)
    : reportAwaitedMove_(std::move(reportAwaitedMove)), ownListeners_(std::move(ownListeners)),
      mixed_(makeListener(control, workers, InboundProtocols::mixed, "mixed-port")),
      http_(makeListener(control, workers, InboundProtocols::httpOnly, "port")),
      socks_(makeListener(control, workers, InboundProtocols::socksOnly, "socks-port"))
{
}

std::unique_ptr<MixedListener> ProxyListeners::makeListener(asio::io_context &control, IoContextPool &workers,
                                                            InboundProtocols protocols, const char *key)
{
    using End = MixedListener::AwaitedMoveEnd;
    // The callback captures `this` and the key literal, so it must not outlive this object; each
    // listener, owned here, is destroyed with it.
    return std::make_unique<MixedListener>(
        control, workers, protocols, [this, key](std::uint16_t port, End end, const std::string &detail) {
            const auto where = std::string(key) + " " + std::to_string(port);
            switch (end) {
            case End::listening:
                reportAwaitedMove_(where + ": listening now, the closing connections that held it gone", false);
                break;
            case End::failed:
                reportAwaitedMove_(where + ": " + detail + " after a minute's wait; the old port serves on", true);
                break;
            // Here `port` is the port that was awaited and `detail` names what was asked for
            // instead.
            case End::calledOff:
                reportAwaitedMove_(std::string(key) + ": the wait for " + std::to_string(port) + " is called off, " +
                                       detail + " asked for instead",
                                   false);
                break;
            }
        });
}

void ProxyListeners::setContext(const std::shared_ptr<const InboundContext> &context)
{
    mixed_->setContext(context);
    http_->setContext(context);
    socks_->setContext(context);
}

void ProxyListeners::bind(const RoutingState &state, std::string &errors, std::string &awaited)
{
    auto address = listenAddress(state.settings);
    const auto &ports = state.settings.ports;
    // Port 0 means the listener is switched off, not bound to an OS-chosen port.
    auto bindOne = [&](MixedListener &listener, std::uint16_t port, const char *key) {
        if (port == 0) {
            listener.stop();
            return;
        }
        try {
            // Read before listen() so the awaited message can say which old port keeps serving,
            // e.g. moving mixed-port from 7890 to 7891 gives "mixed-port 7891 … 7890 serves until
            // then".
            const auto oldPort = listener.port();
            auto listening = MixedListener::Listening::now;
            try {
                listening = listener.listen(address, port);
            } catch (const system_error &) {
                // No IPv6 on this machine: all IPv4 addresses instead.
                if (!(address.is_v6() && address.is_unspecified()))
                    throw;
                listening = listener.listen(asio::ip::address_v4::any(), port);
            }
            if (listening == MixedListener::Listening::awaitingPort)
                awaited +=
                    std::string(awaited.empty() ? "" : "; ") + key + " " + std::to_string(port) +
                    " is held by another program's closing connections, which did not allow address reuse: "
                    "it is taken once they are gone (at most a minute), " +
                    (oldPort != 0 ? std::to_string(oldPort) + " serves until then" : "nothing serves until then");
        } catch (const system_error &e) {
            // Each failure is appended with "; " as separator, so one bad port does not stop the
            // other listeners from being bound.
            errors +=
                std::string(errors.empty() ? "" : "; ") + key + " " + std::to_string(port) + ": " + e.code().message();
        }
    };
    bindOne(*mixed_, ports.mixedPort, "mixed-port");
    bindOne(*http_, ports.port, "port");
    bindOne(*socks_, ports.socksPort, "socks-port");
}

void ProxyListeners::record(const RoutingState &state, bool listening)
{
    const auto address = listenAddress(state.settings);
    for (const auto &[listener, role] :
         {std::pair{mixed_.get(), "this core's mixed-port"}, std::pair{http_.get(), "this core's port"},
          std::pair{socks_.get(), "this core's socks-port"}}) {
        // An empty list is still set, so a stopped listener, or a call with `listening` false,
        // clears its role's earlier endpoint.
        std::vector<tcp::endpoint> endpoints;
        if (listening && listener->listening())
            endpoints.emplace_back(address, listener->port());
        ownListeners_->set(role, std::move(endpoints));
    }
}

void ProxyListeners::stop()
{
    mixed_->stop();
    http_->stop();
    socks_->stop();
}

std::uint16_t ProxyListeners::mixedPort() const
{
    return mixed_->port();
}

} // namespace tamsk::net
