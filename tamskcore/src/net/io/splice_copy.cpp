/*
 * Relays a body of known length between two TCP sockets through a kernel pipe with splice(). Each
 * round first fills the pipe from the source, then drains it to the destination, and awaits
 * readiness only when a step would block. On other systems it returns false at once.
 */
#include "net/io/splice_copy.h"

#include "net/io/net_error.h"

#if defined(__linux__)
#include "net/io/pipe_pool.h"

#include <cerrno>
#include <fcntl.h>
#endif

namespace tamsk::net {

#if defined(__linux__)

awaitable<bool> spliceExactly(tcp::socket &from, tcp::socket &to, std::uint64_t size,
                              const std::function<void(std::size_t)> &counted)
{
    // At most 1 MiB waits in the pipe, and each fill asks only for the room left: with 300 KiB in
    // the pipe, the next splice asks for at most 724 KiB.
    constexpr std::size_t chunk = 1 << 20;
    blockBrokenPipeSignal();
    error_code ec;
    from.non_blocking(true, ec);
    if (!ec)
        to.non_blocking(true, ec);
    // If either socket cannot be made non-blocking, an empty Pipe is used, and the call returns
    // false before any byte moves.
    auto pipe = ec ? Pipe() : Pipe::acquire();
    if (!pipe.valid())
        co_return false;
    std::size_t inPipe = 0;
    // The loop ends only when the source has yielded all of size and the pipe is empty, so bytes
    // already pulled in always go out.
    while (size > 0 || inPipe > 0) {
        bool sourceDry = size == 0;
        if (size > 0 && inPipe < chunk) {
            auto n = ::splice(from.native_handle(), nullptr, pipe.writeEnd(), nullptr,
                              static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk - inPipe)),
                              SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                size -= static_cast<std::uint64_t>(n);
                inPipe += static_cast<std::size_t>(n);
            } else if (n == 0) {
                throw system_error(asio::error::eof);
            } else if (errno == EAGAIN) {
                // Only EAGAIN marks the source dry. EINTR leaves sourceDry false, so the loop
                // retries without waiting.
                sourceDry = true;
            } else if (errno != EINTR) {
                throw system_error(error_code(errno, boost::system::system_category()));
            }
        }
        if (inPipe > 0) {
            auto n = ::splice(pipe.readEnd(), nullptr, to.native_handle(), nullptr, inPipe,
                              SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                inPipe -= static_cast<std::size_t>(n);
                if (counted)
                    counted(static_cast<std::size_t>(n));
                // After a successful drain the loop goes straight back to filling, without waiting
                // on either socket.
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw system_error(error_code(errno, boost::system::system_category()));
            if (n < 0 && errno == EAGAIN) {
                auto [waitError] = co_await to.async_wait(tcp::socket::wait_write, asTuple);
                if (waitError)
                    throw system_error(waitError);
                continue;
            }
        }
        // The source is awaited only when its splice reported EAGAIN; a blocked destination was
        // awaited above instead.
        if (sourceDry && size > 0) {
            auto [waitError] = co_await from.async_wait(tcp::socket::wait_read, asTuple);
            if (waitError)
                throw system_error(waitError);
        }
    }
    // Reached only once the pipe is empty; on a throw the pipe is left to the Pipe object's
    // destructor.
    pipe.release();
    co_return true;
}

#else

awaitable<bool> spliceExactly(tcp::socket &, tcp::socket &, std::uint64_t, const std::function<void(std::size_t)> &)
{
    co_return false;
}

#endif

} // namespace tamsk::net
