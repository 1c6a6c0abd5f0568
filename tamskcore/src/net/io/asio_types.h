#pragma once

// The Asio vocabulary the data plane is written in: C++20 coroutines, error codes on hot paths.

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace tamsk::net {

namespace asio = boost::asio;
using boost::system::error_code;
using boost::system::system_error;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
template <typename T>
using awaitable = asio::awaitable<T>;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

// A rule for every coroutine here: GCC 12 mishandles some temporaries with destructors (lambdas with captures,
// converted shared_ptrs, strings, vectors) that live inside a co_await expression, destroying them twice. Such
// arguments are made named locals before the co_await.

// Completion token for operations whose failure is an expected outcome: (error_code, results...) instead of a throw.
inline constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);

// Result of a read or write: the error (if any) and the bytes moved.
using IoResult = std::tuple<error_code, std::size_t>;

} // namespace tamsk::net
