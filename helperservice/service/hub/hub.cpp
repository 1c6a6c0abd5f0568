#include "hub.h"

#include <algorithm>
#include <thread>

namespace helper::hub {

namespace {

unsigned workerCount(unsigned requested)
{
    if (requested != 0)
        return requested;
    // Start and stop block their worker for a while; a second one keeps `ping` answering meanwhile.
    return std::max(2U, std::thread::hardware_concurrency());
}

} // namespace

Hub::Hub(HubSettings settings)
    : settings_(std::move(settings)), ring_(std::make_shared<LogRing>()),
      supervisor_(CoreSupervisorSettings{settings_.expectedCoreSha256, settings_.corePath, settings_.stopWait}, ring_)
{
}

std::string Hub::listen()
{
    // The Host check needs the real port, which is known only once bound; the router is made then.
    server_ = std::make_unique<HttpServer>([this](const HttpRequest &request) { return router_->handle(request); },
                                           workerCount(settings_.workerThreads));
    // The port first: a second service on this machine fails there, before it could take over the socket.
    std::string error = server_->listen(settings_.address, settings_.port);
#ifndef _WIN32
    if (error.empty() && !settings_.localSocketPath.empty())
        error = server_->listenLocal(settings_.localSocketPath, [this](const ClientConnection &connection) {
            return router_->refusalOfLocalCaller(connection);
        });
#endif
    if (error.empty())
        router_ = std::make_unique<Router>(
            RouterSettings{settings_.expectedCoreSha256, server_->port(), settings_.callerCheck}, supervisor_, ring_);
    return error;
}

std::uint16_t Hub::port() const
{
    return server_ ? server_->port() : 0;
}

void Hub::run()
{
    server_->run();
}

void Hub::start()
{
    server_->start();
}

} // namespace helper::hub
