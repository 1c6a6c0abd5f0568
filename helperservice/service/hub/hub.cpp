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
    : settings(std::move(settings)), ring(std::make_shared<LogRing>()),
      supervisor(
          CoreSupervisorSettings{this->settings.expectedCoreSha256, this->settings.corePath, this->settings.stopWait},
          ring)
{
}

std::string Hub::listen()
{
    // The Host check needs the real port, which is known only once bound; the router is made then.
    server = std::make_unique<HttpServer>([this](const HttpRequest &request) { return router->handle(request); },
                                          workerCount(settings.workerThreads));
    // The port first: a second service on this machine fails there, before it could take over the socket.
    std::string error = server->listen(settings.address, settings.port);
#ifndef _WIN32
    if (error.empty() && !settings.localSocketPath.empty())
        error = server->listenLocal(settings.localSocketPath);
#endif
    if (error.empty())
        router = std::make_unique<Router>(
            RouterSettings{settings.expectedCoreSha256, server->port(), settings.callerCheck}, supervisor, ring);
    return error;
}

std::uint16_t Hub::port() const
{
    return server ? server->port() : 0;
}

void Hub::run()
{
    server->run();
}

void Hub::start()
{
    server->start();
}

} // namespace helper::hub
