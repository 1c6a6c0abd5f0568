#include "net/relay/relay.h"

#include "net/io/buffer_pool.h"
#include "net/io/pipe_pool.h"
#include "net/io/tcp_stream.h"
#include "net/relay/idle_watch.h"

#include <boost/asio/experimental/concurrent_channel.hpp>

#if defined(__linux__)
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include <algorithm>
#include <functional>
#include <optional>

namespace tamsk::net {

namespace {

using Count = void (TrafficMeter::*)(std::size_t);

void closeBoth(Stream &a, Stream &b)
{
    a.close();
    b.close();
}

// ---- Buffered relay (any streams) ----------------------------------------------------------------------

using Channel = asio::experimental::channel<void(error_code, PooledBuffer, std::size_t)>;

// Wakes both ends of a direction that has failed: closing a channel completes a waiting receive, not a waiting send
// (a reader holding its next buffer while the write before it failed would wait for good).
template <typename AnyChannel>
void endChannel(AnyChannel &channel)
{
    channel.close();
    channel.cancel();
}

// The client's end, held back until the remote's answer has ended or the connection has gone quiet (see
// RelayOptions::holdClientEnd).
class HeldEnd
{
public:
    HeldEnd(const asio::any_io_executor &executor, Clock::duration idle) : timer_(executor), idle_(idle) {}

    awaitable<void> wait(const Activity &activity)
    {
        while (!answerEnded_) {
            timer_.expires_at(activity.last() + idle_);
            auto [ec] = co_await timer_.async_wait(asTuple);
            if (ec || Clock::now() - activity.last() >= idle_)
                co_return;
        }
    }
    // The answer's end, or the relay's failure: nothing is left to wait for.
    void answerEnded()
    {
        answerEnded_ = true;
        timer_.cancel();
    }

private:
    asio::steady_timer timer_;
    Clock::duration idle_;
    bool answerEnded_ = false;
};

// Reads `from` into `channel` up to its end, which waits for `held` where given.
awaitable<void> readSide(Stream &from, Stream &to, Channel &channel, Activity &activity, TrafficMeter &meter,
                         Count count, HeldEnd *held)
{
    // Zero while the source is quiet: it is then waited for without a buffer.
    std::size_t size = 0;
    for (;;) {
        if (size == 0) {
            auto ec = co_await from.waitReadable();
            if (ec) {
                closeBoth(from, to);
                endChannel(channel);
                co_return;
            }
            size = PooledBuffer::defaultSize;
        }
        auto buffer = PooledBuffer::acquire(size);
        auto [ec, n] = co_await from.readSome(asio::buffer(buffer.data(), buffer.size()));
        if (ec == asio::error::eof) {
            if (held)
                co_await held->wait(activity);
            co_await channel.async_send(asio::error::eof, PooledBuffer{}, 0, asTuple);
            co_return;
        }
        if (ec) {
            closeBoth(from, to);
            endChannel(channel);
            co_return;
        }
        (meter.*count)(n);
        activity.touch();
        // While bytes flow the next read follows at once: larger after a read that (nearly) filled its buffer (16, 64,
        // then 256 KiB: a fast source, a TLS server's above all, then costs its reader few large writes), the same
        // after one that half filled it. A smaller read says the source has run dry for now. Nearly: a framed source
        // hands out whole frames only, and whole frames seldom fill a buffer exactly.
        size = n >= buffer.size() - buffer.size() / 4 ? std::min(buffer.size() * 4, PooledBuffer::bulkSize)
               : n >= buffer.size() / 2               ? buffer.size()
                                                      : 0;
        auto [sendError] = co_await channel.async_send(error_code{}, std::move(buffer), n, asTuple);
        if (sendError)
            co_return;
    }
}

#if defined(__linux__)

// ---- Bulk writes on another thread (Linux) ---------------------------------------------------------------

using ConcurrentChannel = asio::experimental::concurrent_channel<void(error_code, PooledBuffer, std::size_t)>;

// Buffers the relay's thread may hand over ahead of the writing thread: each then works without waiting for the
// other most of the time.
constexpr std::size_t handOverDepth = 2;

// The same connection as `socket`, through a descriptor of its own registered with `executor`'s thread.
StreamPtr duplicateOn(const asio::any_io_executor &executor, tcp::socket &socket)
{
    error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    const int descriptor = ec ? -1 : ::fcntl(socket.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return nullptr;
    tcp::socket there(executor);
    there.assign(protocol, descriptor, ec);
    if (ec) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_shared<TcpStream>(std::move(there));
}

// Writes what comes over `handOver` to `there` on its thread and passes the end on as a half-close; runs `onFailure`
// when a write fails. Closes `there` (its descriptor, not the connection) when done.
awaitable<void> writeThere(StreamPtr there, ConcurrentChannel &handOver, Activity &activity,
                           std::function<void()> onFailure)
{
    for (;;) {
        auto [ec, buffer, n] = co_await handOver.async_receive(asTuple);
        if (ec == asio::error::eof)
            there->shutdownWrite();
        if (ec)
            break;
        auto [writeError, written] = co_await there->write(asio::buffer(buffer.data(), n));
        buffer.release();
        if (writeError) {
            onFailure();
            endChannel(handOver);
            break;
        }
        activity.touch();
    }
    there->close();
}

// Ends the writer there however far it got: its socket there would keep the connection open.
void stopWriter(ConcurrentChannel &handOver, const StreamPtr &there)
{
    endChannel(handOver);
    auto thread = there->executor();
    asio::post(thread, [there] { there->close(); });
}

// Passes what the reader hands over on to the writer on the other thread. The reader's failure (it has closed both
// streams) ends the writer too.
awaitable<void> handOn(Channel &channel, ConcurrentChannel &handOver, StreamPtr there)
{
    for (;;) {
        auto [ec, buffer, n] = co_await channel.async_receive(asTuple);
        if (ec && ec != asio::error::eof) {
            stopWriter(handOver, there);
            co_return;
        }
        auto [handOverError] = co_await handOver.async_send(ec, std::move(buffer), n, asTuple);
        if (handOverError || ec)
            co_return;
    }
}

// The hand-over and the writer's work, then `done` told.
awaitable<void> handOverAll(Channel &channel, ConcurrentChannel &handOver, StreamPtr there, awaitable<void> writer,
                            asio::steady_timer &done)
{
    using namespace asio::experimental::awaitable_operators;
    co_await (handOn(channel, handOver, std::move(there)) && std::move(writer));
    done.cancel();
}

// Ends the direction once its socket here is closed (from outside, or by the other direction's failure) or fails: the
// writer there would otherwise wait for good on a peer that reads no more, and the reader on the writer. Returns
// quietly once the hand-over is `done`.
awaitable<void> endWhenClosed(tcp::socket &here, Channel &channel, ConcurrentChannel &handOver, const StreamPtr &there,
                              asio::steady_timer &done)
{
    using namespace asio::experimental::awaitable_operators;
    auto first = co_await (here.async_wait(tcp::socket::wait_error, asTuple) || done.async_wait(asTuple));
    if (first.index() == 0) {
        endChannel(channel);
        stopWriter(handOver, there);
    }
}

// The rest of a direction written to `to` on another thread through `there`, its socket on that thread: the relay's
// thread reads on while that one sends (a TUN flow's upload: the relay's thread also carries the device). From `first`
// on every buffer of the direction, and its end, goes that way, in order.
awaitable<void> writeOnAnotherThread(Stream &from, Stream &to, Channel &channel, Activity &activity, StreamPtr there,
                                     PooledBuffer first, std::size_t size)
{
    using namespace asio::experimental::awaitable_operators;
    auto here = co_await asio::this_coro::executor;
    auto thread = there->executor();
    ConcurrentChannel handOver(here, handOverDepth);
    handOver.try_send(error_code{}, std::move(first), size);
    // A failed write there ends the relay here, where both streams live (before the writer's end reaches this thread).
    std::function<void()> onFailure = [here, &from, &to, &channel] {
        asio::post(here, [&from, &to, &channel] {
            closeBoth(from, to);
            endChannel(channel);
        });
    };
    // The writer is ended by the hand-over's end and the closing of its socket, never cancelled from here: Asio hands a
    // cancellation to the other thread, where it may arrive after the writer has ended and freed what it refers to.
    auto notCancelled = asio::bind_cancellation_slot(asio::cancellation_slot(), use_awaitable);
    auto writer = asio::co_spawn(thread, writeThere(there, handOver, activity, onFailure), notCancelled);
    asio::steady_timer done(here, asio::steady_timer::time_point::max());
    co_await (handOverAll(channel, handOver, there, std::move(writer), done) &&
              endWhenClosed(*to.plainSocket(), channel, handOver, there, done));
}

#endif

// Writes what comes over `channel` to `to`, from a full buffer on through a socket of its own on `bulkWriter`'s thread
// where one is given and `to` is a plain socket (see writeOnAnotherThread).
awaitable<void> writeSide(Stream &from, Stream &to, Channel &channel, Activity &activity,
                          const asio::any_io_executor &bulkWriter)
{
    for (;;) {
        auto [ec, buffer, n] = co_await channel.async_receive(asTuple);
        if (ec == asio::error::eof) {
            to.shutdownWrite();
            co_return;
        }
        if (ec)
            co_return;
#if defined(__linux__)
        if (bulkWriter && n == PooledBuffer::bulkSize && to.plainSocket())
            if (auto there = duplicateOn(bulkWriter, *to.plainSocket())) {
                co_await writeOnAnotherThread(from, to, channel, activity, std::move(there), std::move(buffer), n);
                co_return;
            }
#endif
        auto [writeError, written] = co_await to.writeBuffer(std::move(buffer), n);
        if (writeError) {
            closeBoth(from, to);
            endChannel(channel);
            co_return;
        }
        activity.touch();
    }
}

awaitable<void> copyDirection(Stream &from, Stream &to, Activity &activity, TrafficMeter &meter, Count count,
                              asio::any_io_executor bulkWriter, HeldEnd *held)
{
    using namespace asio::experimental::awaitable_operators;
    Channel channel(co_await asio::this_coro::executor, 0);
    co_await (readSide(from, to, channel, activity, meter, count, held) &&
              writeSide(from, to, channel, activity, bulkWriter));
}

// The download, whose end (or failure) lets a held client's end go.
awaitable<void> copyAnswer(Stream &remote, Stream &client, Activity &activity, TrafficMeter &meter, HeldEnd *held)
{
    co_await copyDirection(remote, client, activity, meter, &TrafficMeter::addDown, {}, nullptr);
    if (held)
        held->answerEnded();
}

// Runs until both directions have ended or the connection went idle, holding the streams and `owner` (kept alive by
// the coroutine's frame, never read).
awaitable<void> bufferedRelay(StreamPtr client, StreamPtr remote, TrafficMeter &meter, RelayOptions options,
                              [[maybe_unused]] std::shared_ptr<void> owner)
{
    using namespace asio::experimental::awaitable_operators;
    Activity activity;
    std::optional<HeldEnd> heldEnd;
    if (options.holdClientEnd)
        heldEnd.emplace(client->executor(), options.heldEndIdle);
    HeldEnd *held = heldEnd ? &*heldEnd : nullptr;
    std::function<void()> onIdle = [&] { closeBoth(*client, *remote); };
    co_await (
        (copyDirection(*client, *remote, activity, meter, &TrafficMeter::addUp, std::move(options.bulkWriter), held) &&
         copyAnswer(*remote, *client, activity, meter, held)) ||
        watchIdle(activity, options.idleTimeout, onIdle));
    closeBoth(*client, *remote);
}

#if defined(__linux__)

// ---- Socket relay (two plain sockets, Linux) ------------------------------------------------------------

bool canRelaySockets(Stream &client, Stream &remote, const RelayOptions &options)
{
    auto *a = client.plainSocketAfterHead();
    auto *b = remote.plainSocketAfterHead();
    if (!options.allowZeroCopy || !a || !b || !a->is_open() || !b->is_open())
        return false;
    // splice() takes the sockets' own blocking mode (which the inbound and the dialer usually set already).
    error_code ec;
    if (!a->non_blocking())
        a->non_blocking(true, ec);
    if (!ec && !b->non_blocking())
        b->non_blocking(true, ec);
    return !ec;
}

// Both directions as readiness callbacks: wait until the source is readable, move what it has into a pooled pipe
// (splice) or buffer (copy), write that into the destination (waiting while the destination's buffer is full),
// repeat. A source that holds bytes of its own at first (a proxy server's answer) is read through its stream until
// it has none left. An idle connection holds two pending waits and a timer. Every callback holds a reference to the
// relay, so the relay (with the directions the callbacks point into) lives until the last of them has run.
class SocketRelay : public std::enable_shared_from_this<SocketRelay>
{
public:
    SocketRelay(StreamPtr client, StreamPtr remote, TrafficMeter &meter, const RelayOptions &options,
                std::shared_ptr<void> owner)
        : client_(std::move(client)), remote_(std::move(remote)), meter_(meter), idleTimeout_(options.idleTimeout),
          holdClientEnd_(options.holdClientEnd), heldEndIdle_(options.heldEndIdle), owner_(std::move(owner)),
          timer_(client_->executor()), last_(Clock::now())
    {
        directions_[0].from = directions_[1].to = client_->plainSocketAfterHead();
        directions_[0].to = directions_[1].from = remote_->plainSocketAfterHead();
        directions_[0].copy = directions_[1].copy = options.socketCarrier == RelayOptions::SocketCarrier::buffer;
        directions_[0].head = directions_[1].sink = client_.get();
        directions_[1].head = directions_[0].sink = remote_.get();
        directions_[0].count = &TrafficMeter::addUp;
        directions_[1].count = &TrafficMeter::addDown;
    }

    void start()
    {
        for (auto &d : directions_)
            if (!throughHead(d))
                waitReadable(d);
        armTimer();
    }

private:
    // Bytes moved in one go before the other connections of this thread get their turn.
    static constexpr std::size_t fairnessBudget = 4 * 1024 * 1024;
    // At most this much waits in a pipe between reading and writing (the pipes are made this large).
    static constexpr std::size_t spliceChunk = 1 << 20;

    // What the source said when last read, acted on once the bytes read before it are written.
    enum class Source
    {
        open,
        drained,
        ended,
        failed
    };

    struct Direction
    {
        tcp::socket *from = nullptr;
        tcp::socket *to = nullptr;
        Count count = nullptr;
        // The source's stream while it still holds bytes of its own; null once it is plain.
        Stream *head = nullptr;
        // The destination's stream, which passes the end on: the socket's, and what a proxy session makes of it.
        Stream *sink = nullptr;
        // Bytes read from `from` and not yet written to `to` wait in a pipe; in a pooled buffer when `copy` says so
        // or the system has no descriptor left for a pipe.
        bool copy = false;
        Pipe pipe;
        PooledBuffer buffer;
        std::size_t offset = 0; // into `buffer`
        std::size_t pending = 0;
        Source source = Source::open;

        // The source's end has been passed on: nothing of it is left to write.
        bool ended() const
        {
            return source == Source::ended && pending == 0;
        }

        // Reads all the source has, up to a full pipe or buffer. A non-blocking read takes only what has arrived so
        // far; reading on until the source runs dry, as a blocking read would, gives the destination fewer and larger
        // writes (a local reader too: one that reads many streams on one thread keeps up better with larger pieces).
        Source fill(TrafficMeter &meter)
        {
            if (!pipe.valid() && !buffer) {
                if (!copy)
                    pipe = Pipe::acquire();
                if (!pipe.valid())
                    buffer = PooledBuffer::acquire(PooledBuffer::bulkSize);
            }
            offset = 0;
            auto capacity = pipe.valid() ? spliceChunk : buffer.size();
            while (pending < capacity) {
                auto n = pipe.valid()
                             ? ::splice(from->native_handle(), nullptr, pipe.writeEnd(), nullptr, capacity - pending,
                                        SPLICE_F_MOVE | SPLICE_F_NONBLOCK)
                             : ::recv(from->native_handle(), buffer.data() + pending, capacity - pending, MSG_DONTWAIT);
                if (n > 0) {
                    (meter.*count)(static_cast<std::size_t>(n));
                    pending += static_cast<std::size_t>(n);
                    continue;
                }
                if (n == 0)
                    return Source::ended;
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN ? Source::drained : Source::failed;
            }
            return Source::open;
        }

        ssize_t writeOut()
        {
            if (pipe.valid())
                return ::splice(pipe.readEnd(), nullptr, to->native_handle(), nullptr, pending,
                                SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            auto n = ::send(to->native_handle(), buffer.data() + offset, pending, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                offset += static_cast<std::size_t>(n);
            return n;
        }

        // Gives the pipe or buffer back: to the pool when empty, a pipe that still holds bytes is closed.
        void releaseCarrier()
        {
            if (pending > 0)
                pipe.discard();
            pipe.release();
            buffer.release();
            pending = 0;
        }
    };

    void waitReadable(Direction &d)
    {
        d.from->async_wait(tcp::socket::wait_read,
                           [self = shared_from_this(), &d](error_code ec) { self->resume(d, ec); });
    }

    void waitWritable(Direction &d)
    {
        d.to->async_wait(tcp::socket::wait_write,
                         [self = shared_from_this(), &d](error_code ec) { self->resume(d, ec); });
    }

    // Reads the source's stream while it is not plain yet, waiting without a buffer while it is quiet; false once
    // it is plain.
    bool throughHead(Direction &d)
    {
        if (d.head && d.head->plainSocket())
            d.head = nullptr;
        if (!d.head)
            return false;
        asio::co_spawn(
            timer_.get_executor(),
            [self = shared_from_this(), &d]() -> awaitable<void> {
                auto waited = co_await d.head->waitReadable();
                if (waited) {
                    self->headRead(d, waited, PooledBuffer{}, 0);
                    co_return;
                }
                auto buffer = PooledBuffer::acquire();
                auto [ec, n] = co_await d.head->readSome(asio::buffer(buffer.data(), buffer.size()));
                self->headRead(d, ec, std::move(buffer), n);
            },
            asio::detached);
        return true;
    }

    void headRead(Direction &d, error_code ec, PooledBuffer buffer, std::size_t n)
    {
        if (stopped_)
            return;
        if (ec == asio::error::eof) {
            d.source = Source::ended;
        } else if (ec) {
            return stop();
        } else {
            (meter_.*d.count)(n);
            last_ = Clock::now();
            d.buffer = std::move(buffer);
            d.offset = 0;
            d.pending = n;
        }
        pump(d);
    }

    void resume(Direction &d, error_code ec)
    {
        if (stopped_)
            return;
        if (ec)
            return stop();
        pump(d);
    }

    void pump(Direction &d)
    {
        blockBrokenPipeSignal();
        std::size_t moved = 0;
        for (;;) {
            while (d.pending > 0) {
                auto n = d.writeOut();
                if (n > 0) {
                    d.pending -= static_cast<std::size_t>(n);
                    last_ = Clock::now();
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EAGAIN)
                    return waitWritable(d);
                return stop();
            }
            if (d.source == Source::ended)
                return endOf(d);
            if (d.source == Source::failed)
                return stop();
            if (moved >= fairnessBudget) {
                asio::post(timer_.get_executor(), [self = shared_from_this(), &d] { self->resume(d, {}); });
                return;
            }
            if (d.head) {
                d.buffer.release(); // it held the head's bytes, all written now
                if (throughHead(d))
                    return;
            }
            d.source = d.fill(meter_);
            if (d.pending > 0) {
                moved += d.pending;
                last_ = Clock::now();
                continue;
            }
            if (d.source == Source::drained) {
                // The pipe goes back to the pool while the source is quiet.
                d.releaseCarrier();
                return waitReadable(d);
            }
        }
    }

    // The source's orderly end, passed on as a half-close (the client's held back while the answer runs, see
    // RelayOptions::holdClientEnd); the relay ends when both directions have.
    void endOf(Direction &d)
    {
        d.releaseCarrier();
        const bool bothEnded = directions_[0].ended() && directions_[1].ended();
        if (&d == &directions_[0] && holdClientEnd_ && !bothEnded) {
            endHeld_ = true;
            return armTimer();
        }
        d.sink->shutdownWrite();
        if (bothEnded)
            stop();
    }

    // How long the connection may stay quiet: shorter while the client's end is held.
    Clock::duration quietLimit() const
    {
        return endHeld_ ? heldEndIdle_ : idleTimeout_;
    }

    void armTimer()
    {
        timer_.expires_at(last_ + quietLimit());
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->stopped_)
                return;
            if (Clock::now() - self->last_ >= self->quietLimit()) {
                if (!self->endHeld_)
                    return self->stop();
                self->endHeld_ = false;
                self->remote_->shutdownWrite();
            }
            self->armTimer();
        });
    }

    // The end, normal or not: closes both streams, so that the callbacks still pending complete and drop
    // their references; the last one frees the relay with its streams and owner.
    void stop()
    {
        if (stopped_)
            return;
        stopped_ = true;
        timer_.cancel();
        for (auto &d : directions_)
            d.releaseCarrier();
        closeBoth(*client_, *remote_);
    }

    StreamPtr client_;
    StreamPtr remote_;
    TrafficMeter &meter_;
    Clock::duration idleTimeout_;
    bool holdClientEnd_;
    Clock::duration heldEndIdle_;
    std::shared_ptr<void> owner_;
    asio::steady_timer timer_;
    Clock::time_point last_;
    Direction directions_[2];
    bool endHeld_ = false; // the client's end, not passed on yet
    bool stopped_ = false;
};

#endif

} // namespace

void startRelay(StreamPtr client, StreamPtr remote, TrafficMeter &meter, const RelayOptions &options,
                std::shared_ptr<void> owner)
{
#if defined(__linux__)
    if (canRelaySockets(*client, *remote, options)) {
        std::make_shared<SocketRelay>(std::move(client), std::move(remote), meter, options, std::move(owner))->start();
        return;
    }
#endif
    auto executor = client->executor();
    asio::co_spawn(executor, bufferedRelay(std::move(client), std::move(remote), meter, options, std::move(owner)),
                   asio::detached);
}

} // namespace tamsk::net
