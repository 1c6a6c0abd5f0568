#pragma once

#include "config/runtime_settings.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tamsk::data_plane {
class DataPlane;
}
namespace tamsk::control {
class ControlPlane;
class EventHub;
} // namespace tamsk::control

namespace tamsk::external_controller {

// The external controller: the REST API of ControllerApi over HTTP/1.1 on the "external-controller" address,
// for programs of this machine (see controller_access.h for who is let in). Requests are bounded (8 KiB of
// head, 64 KiB of body, 10 s to arrive, 10 s for each write; an oversized one is answered 431 or 413), at most 64
// connections are served at once and the rest are closed on arrival. Until its first request is let in, a
// connection has 3 s for the head and is one of at most 8 such, the oldest closed for a newcomer: clients without
// the secret never keep out one with it. Traffic and logs stream as chunked JSON lines until the client goes.
// Runs on the core's event loop.
class ExternalController
{
public:
    ExternalController(boost::asio::any_io_executor executor, control::ControlPlane &control,
                       data_plane::DataPlane &dataPlane, control::EventHub &events);
    ~ExternalController();
    ExternalController(const ExternalController &) = delete;
    ExternalController &operator=(const ExternalController &) = delete;

    // Listens where the settings say ("external-controller"; empty closes it) with their secret. A change of
    // address, LAN access or secret closes the connections of before. Empty on success, else why not (then
    // nothing listens).
    std::string follow(const config::RuntimeSettings &settings);
    // Closes the listener and every connection.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tamsk::external_controller
