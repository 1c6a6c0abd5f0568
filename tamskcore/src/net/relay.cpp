/*
 * Copies bytes both ways between two streams until both ends close, one fails, or nothing moves
 * for the idle timeout. Each direction runs as a coroutine: on Linux, between two plain sockets,
 * spliceDirection moves bytes kernel-side through a pooled pipe; otherwise copyDirection pairs a
 * reading and a writing coroutine joined by a channel. relay() joins the two directions and races
 * them against an idle watcher that shares one Activity, so bytes in either direction keep the
 * connection alive. Every path counts bytes on the meter as they are read and ends the other
 * stream on failure.
 */
#include "net/relay.h"

#include "net/buffer_pool.h"
#include "net/idle_watch.h"
#include "net/pipe_pool.h"

#if defined(__linux__)
#include <cerrno>
#include <fcntl.h>
#endif

namespace tamsk::net {

namespace {

using Count = void (TrafficMeter::*)(std::size_t);

void closeBoth(Stream &a, Stream &b)
{
    a.close();
    b.close();
}

using Channel = asio::experimental::channel<void(error_code, PooledBuffer, std::size_t)>;

awaitable<void> readSide(Stream &from, Stream &to, Channel &channel, Activity &activity, TrafficMeter &meter, Count count)
{
    // lastFilled stays true after a read that filled the whole buffer, since more bytes are then
    // likely queued; a short read means the source is drained for now.
    bool lastFilled = false;
    for (;;) {
        // While the source is idle, wait without a buffer; while it streams, read straight away.
        if (!lastFilled) {
            if (auto ec = co_await from.waitReadable()) {
                closeBoth(from, to);
                // Closing the channel makes the writer's pending receive fail, so both halves end
                // together.
                channel.close();
                co_return;
            }
        }
        auto buffer = PooledBuffer::acquire();
        auto [ec, n] = co_await from.readSome(asio::buffer(buffer.data(), buffer.size()));
        if (ec == asio::error::eof) {
            // An empty buffer with eof marks the orderly end; the writer turns it into a
            // half-close instead of closing both streams.
            co_await channel.async_send(asio::error::eof, PooledBuffer{}, 0, asTuple);
            co_return;
        }
        if (ec) {
            closeBoth(from, to);
            channel.close();
            co_return;
        }
        (meter.*count)(n);
        activity.touch();
        lastFilled = n == buffer.size();
        // The channel has capacity 0, so this send completes only when the writer takes the
        // buffer: with one buffer being written and one waiting here, a direction holds at most
        // two, and a slow writer stalls the reader.
        auto [sendError] = co_await channel.async_send(error_code{}, std::move(buffer), n, asTuple);
        if (sendError)
            co_return;
    }
}

awaitable<void> writeSide(Stream &from, Stream &to, Channel &channel, Activity &activity)
{
    for (;;) {
        auto [ec, buffer, n] = co_await channel.async_receive(asTuple);
        if (ec == asio::error::eof) {
            to.shutdownWrite();
            co_return;
        }
        if (ec)
            co_return;
        auto [writeError, written] = co_await to.write(asio::buffer(buffer.data(), n));
        // Returned to the pool right after the write, before the next receive, so a waiting
        // direction holds no buffer.
        buffer.release();
        if (writeError) {
            closeBoth(from, to);
            channel.close();
            co_return;
        }
        activity.touch();
    }
}

awaitable<void> copyDirection(Stream &from, Stream &to, Activity &activity, TrafficMeter &meter, Count count)
{
    using namespace asio::experimental::awaitable_operators;
    Channel channel(co_await asio::this_coro::executor, 0);
    co_await (readSide(from, to, channel, activity, meter, count) && writeSide(from, to, channel, activity));
}

#if defined(__linux__)

awaitable<void> spliceDirection(Stream &fromStream, Stream &toStream, Activity &activity, TrafficMeter &meter,
                                Count count)
{
    auto &from = *fromStream.plainSocket();
    auto &to = *toStream.plainSocket();
    Pipe pipe;
    for (;;) {
        // A pipe is taken only once the source is readable and returned on EAGAIN, so idle
        // connections hold no pipe descriptors.
        if (!pipe.valid()) {
            auto [ec] = co_await from.async_wait(tcp::socket::wait_read, asTuple);
            if (ec) {
                closeBoth(fromStream, toStream);
                co_return;
            }
            pipe = Pipe::acquire();
            if (!pipe.valid()) {
                // Out of descriptors for a pipe: move this direction's bytes through user space instead.
                co_await copyDirection(fromStream, toStream, activity, meter, count);
                co_return;
            }
        }
        // Moves up to 1 MiB from the socket into the pipe; the inner loop then empties the pipe
        // fully before the next read, so every pipe put back by release() is empty.
        auto n = ::splice(from.native_handle(), nullptr, pipe.writeEnd(), nullptr, 1 << 20,
                          SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            (meter.*count)(static_cast<std::size_t>(n));
            activity.touch();
            auto inPipe = static_cast<std::size_t>(n);
            while (inPipe > 0) {
                auto m = ::splice(pipe.readEnd(), nullptr, to.native_handle(), nullptr, inPipe,
                                  SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
                if (m > 0) {
                    inPipe -= static_cast<std::size_t>(m);
                    continue;
                }
                if (m < 0 && errno == EAGAIN) {
                    auto [ec] = co_await to.async_wait(tcp::socket::wait_write, asTuple);
                    if (!ec)
                        continue;
                } else if (m < 0 && errno == EINTR) {
                    continue;
                }
                // discard() rather than release(), since the pipe may still hold bytes that must
                // not reach another connection.
                pipe.discard();
                closeBoth(fromStream, toStream);
                co_return;
            }
            activity.touch();
            continue;
        }
        // A zero-byte splice is end of stream from the source, passed on as a half-close.
        if (n == 0) {
            pipe.release();
            toStream.shutdownWrite();
            co_return;
        }
        if (errno == EAGAIN) {
            pipe.release();
            continue;
        }
        if (errno == EINTR)
            continue;
        pipe.discard();
        closeBoth(fromStream, toStream);
        co_return;
    }
}

#endif

} // namespace

awaitable<void> relay(Stream &client, Stream &remote, TrafficMeter &meter, const RelayOptions &options)
{
    using namespace asio::experimental::awaitable_operators;
    Activity activity;
    std::function<void()> onIdle = [&] { closeBoth(client, remote); };
    auto *clientSocket = client.plainSocket();
    auto *remoteSocket = remote.plainSocket();
#if defined(__linux__)
    // The splice path needs both sides to be open plain sockets; wrapped streams have no
    // plainSocket and take the buffered path.
    if (options.allowZeroCopy && clientSocket && remoteSocket && clientSocket->is_open() && remoteSocket->is_open()) {
        error_code ec;
        // Non-blocking mode makes splice() return EAGAIN instead of blocking the thread; if either
        // switch fails, the buffered path is used.
        clientSocket->non_blocking(true, ec);
        if (!ec)
            remoteSocket->non_blocking(true, ec);
        if (!ec) {
            // With ||, whichever finishes first, both directions or the idle watcher, cancels the
            // other; onIdle closes both streams.
            co_await ((spliceDirection(client, remote, activity, meter, &TrafficMeter::addUp) &&
                       spliceDirection(remote, client, activity, meter, &TrafficMeter::addDown)) ||
                      watchIdle(activity, options.idleTimeout, onIdle));
            co_return;
        }
    }
#endif
    co_await ((copyDirection(client, remote, activity, meter, &TrafficMeter::addUp) &&
               copyDirection(remote, client, activity, meter, &TrafficMeter::addDown)) ||
              watchIdle(activity, options.idleTimeout, onIdle));
}

} // namespace tamsk::net
