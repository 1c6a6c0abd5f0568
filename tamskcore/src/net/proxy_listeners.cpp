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

ProxyListeners::ProxyListeners(asio::io_context &control, IoContextPool &workers,
                               std::shared_ptr<OwnListeners> ownListeners)
    : ownListeners_(std::move(ownListeners)),
      mixed_(std::make_unique<MixedListener>(control, workers, InboundProtocols::mixed)),
      http_(std::make_unique<MixedListener>(control, workers, InboundProtocols::httpOnly)),
      socks_(std::make_unique<MixedListener>(control, workers, InboundProtocols::socksOnly))
{
}

void ProxyListeners::setContext(const std::shared_ptr<const InboundContext> &context)
{
    mixed_->setContext(context);
    http_->setContext(context);
    socks_->setContext(context);
}

void ProxyListeners::bind(const RoutingState &state, std::string &errors)
{
    auto address = listenAddress(state.settings);
    const auto &ports = state.settings.ports;
    auto bindOne = [&](MixedListener &listener, std::uint16_t port, const char *key) {
        if (port == 0) {
            listener.stop();
            return;
        }
        try {
            try {
                listener.listen(address, port);
            } catch (const system_error &) {
                // No IPv6 on this machine: all IPv4 addresses instead.
                if (!(address.is_v6() && address.is_unspecified()))
                    throw;
                listener.listen(asio::ip::address_v4::any(), port);
            }
        } catch (const system_error &e) {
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
