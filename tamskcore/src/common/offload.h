#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>

namespace tamsk {

// Runs `work` (blocking: file work, parsing, getaddrinfo) on `workers` and resumes the caller on its own executor
// with the result (or the exception). The work cannot be stopped midway, so a caller that is cancelled meanwhile
// resumes when it ends, and the cancellation is not passed on: it would reach the work's coroutine on another
// worker thread while the work runs, and Asio (1.81) then throws operation_aborted from that coroutine's end,
// outside anything that catches it, which ends the process.
// Not a coroutine itself: GCC 12 destroys a by-value closure parameter of a coroutine twice.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work>> offload(boost::asio::thread_pool &workers, Work work)
{
    using Result = std::invoke_result_t<Work>;
    return boost::asio::co_spawn(
        workers, [work = std::move(work)]() mutable -> boost::asio::awaitable<Result> { co_return work(); },
        boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable));
}

} // namespace tamsk
