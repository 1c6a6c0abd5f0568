/*
 * Runs the core on a one-thread event loop with a single worker thread. It builds the link, event
 * hub, data plane, control plane, external controller and request router, then one coroutine
 * connects the link, sends the auth line when a secret is set and passes each line to the router.
 * The loop stops when that coroutine ends or the router calls endCore. Shutdown then stops the
 * controller, the data plane and the worker, waiting only briefly for the worker.
 */
#include "app/core_app.h"

#include "common/diagnostics.h"
#include "control/control_plane.h"
#include "control/event_hub.h"
#include "control/request_router.h"
#include "external_controller/external_controller.h"
#include "link/core_link.h"
#include "link/messages.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace tamsk::app {

namespace asio = boost::asio;

namespace {

constexpr auto workerJoinLimit = std::chrono::milliseconds(300);

// Joins on a detached thread so the wait can be bounded; the promise is shared so it outlives this
// call. When the limit passes, runCore ends the process at once, so the detached thread does not
// outlive the pool it refers to.
bool joinedWithin(asio::thread_pool &workers, std::chrono::milliseconds limit)
{
    auto joined = std::make_shared<std::promise<void>>();
    auto done = joined->get_future();
    std::thread([&workers, joined] {
        workers.join();
        joined->set_value();
    }).detach();
    return done.wait_for(limit) == std::future_status::ready;
}

} // namespace

int runCore(const CoreOptions &options)
{
#ifndef _WIN32
    // A write to a closed pipe (standard error after the application went away) must not kill the core.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    asio::io_context loop(1);
    asio::thread_pool workers(1);
    link::CoreLink link(loop.get_executor());
    control::EventHub events(link);
    auto dataPlane = options.dataPlaneFactory(data_plane::DataPlaneHost{loop.get_executor(), events});
    control::ControlPlane control(events, *dataPlane, loop.get_executor(), workers, options.homeRoot);
    external_controller::ExternalController externalController(loop.get_executor(), control, *dataPlane, events);
    // Each new set of runtime settings is handed to the external controller's follow.
    control.setSettingsObserver(
        [&externalController](const config::RuntimeSettings &settings) { return externalController.follow(settings); });

    int exitCode = 0;
    // Abrupt ends the process at once, running no destructors; otherwise the code is kept, the
    // link closed and the loop stopped, so run returns and the shutdown steps follow.
    const auto endCore = [&](int code, bool abrupt) {
        if (abrupt) {
            diagnostic("ending at once, as the application asked (crash)");
            std::_Exit(code);
        }
        exitCode = code;
        link.close();
        loop.stop();
    };
    control::RequestRouter router(link, events, control, *dataPlane, workers, endCore);

    asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
            co_await link.connect(options.port);
            // The application accepts no other first line from an authenticated core.
            if (options.linkSecret)
                link.sendLine(link::authLine(*options.linkSecret));
            // Returns when the link's lines end; the completion handler then stops the loop.
            co_await link.readLines([&](std::string line) { return router.handleLine(std::move(line)); });
        },
        [&](std::exception_ptr failure) {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception &e) {
                    diagnostic(e.what());
                }
                // A failed session ends with exit code 1 after its message is logged.
                exitCode = 1;
            }
            loop.stop();
        });
    loop.run();

    externalController.stop();
    dataPlane->shutdown();
    // Queued work that has not started is abandoned.
    workers.stop();
    // A parse still running on the worker is for nobody now: the exit does not wait long for it.
    if (!joinedWithin(workers, workerJoinLimit)) {
        diagnostic("ending without waiting for the work still running");
        // _Exit does not flush stdio buffers, so standard error is flushed first.
        std::fflush(stderr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

} // namespace tamsk::app
