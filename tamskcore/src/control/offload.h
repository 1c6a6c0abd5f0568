#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>

namespace tamsk::control {

// Runs `work` on `workers` and resumes the caller on its own executor with the result (or the exception).
// Not a coroutine itself: GCC 12 destroys a by-value closure parameter of a coroutine twice.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work>> offload(boost::asio::thread_pool &workers, Work work)
{
    using Result = std::invoke_result_t<Work>;
    return boost::asio::co_spawn(
        workers, [work = std::move(work)]() mutable -> boost::asio::awaitable<Result> { co_return work(); },
        boost::asio::use_awaitable);
}

} // namespace tamsk::control
