#pragma once

#include "net/io/asio_types.h"

#include <future>

namespace tamsk::net {

// Runs `work` on `context` and waits for it (or runs it directly when already there). Listeners open and close
// their sockets this way, so that a socket is only ever touched on the thread that serves it.
template <typename Work>
auto onContext(asio::io_context &context, Work work)
{
    if (context.get_executor().running_in_this_thread())
        return work();
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto future = task.get_future();
    asio::post(context, [&task] { task(); });
    return future.get();
}

// The same for closing: once `context` has stopped nothing else can touch the socket, and nothing would run
// the posted work, so it runs here.
template <typename Work>
void closeOnContext(asio::io_context &context, Work work)
{
    if (context.stopped()) {
        work();
        return;
    }
    onContext(context, [&] {
        work();
        return 0;
    });
}

} // namespace tamsk::net
