#include "net/relay/relay.h"

#include "net/io/buffer_pool.h"
#include "net/io/io_context_pool.h"
#include "net/io/pipe_pool.h"
#include "net/io/tcp_stream.h"
#include "net/relay/idle_watch.h"

#if defined(__linux__)
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <utility>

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

awaitable<void> readSide(Stream &from, Stream &to, Channel &channel, Activity &activity, TrafficMeter &meter,
                         Count count)
{
    // Zero while the source is quiet: it is then waited for without a buffer.
    std::size_t size = 0;
    for (;;) {
        if (size == 0) {
            auto ec = co_await from.waitReadable();
            if (ec) {
                closeBoth(from, to);
                channel.close();
                co_return;
            }
            size = PooledBuffer::defaultSize;
        }
        auto buffer = PooledBuffer::acquire(size);
        auto [ec, n] = co_await from.readSome(asio::buffer(buffer.data(), buffer.size()));
        if (ec == asio::error::eof) {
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

// Runs until both directions have ended or the connection went idle, holding the streams and `owner` (kept alive by
// the coroutine's frame, never read).
awaitable<void> bufferedRelay(StreamPtr client, StreamPtr remote, TrafficMeter &meter, Clock::duration idleTimeout,
                              [[maybe_unused]] std::shared_ptr<void> owner)
{
    using namespace asio::experimental::awaitable_operators;
    Activity activity;
    std::function<void()> onIdle = [&] { closeBoth(*client, *remote); };
    co_await ((copyDirection(*client, *remote, activity, meter, &TrafficMeter::addUp) &&
               copyDirection(*remote, *client, activity, meter, &TrafficMeter::addDown)) ||
              watchIdle(activity, idleTimeout, onIdle));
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

// Copying serves two local peers better than splice() (see startRelay); with a remote peer splice() spares the copies.
bool copyBetween(tcp::socket &a, tcp::socket &b, RelayOptions::SocketCarrier carrier)
{
    if (carrier != RelayOptions::SocketCarrier::automatic)
        return carrier == RelayOptions::SocketCarrier::buffer;
    return peerIsLocal(a) && peerIsLocal(b);
}

// Both directions as readiness callbacks: wait until the source is readable, move what it has into a pooled pipe
// (splice) or buffer (copy), write that into the destination (waiting while the destination's buffer is full),
// repeat. A source that holds bytes of its own at first (a proxy server's answer) is read through its stream until
// it has none left. An idle connection holds two pending waits and a timer. Every callback holds a reference to the
// relay, so the relay (with the directions the callbacks point into) lives until the last of them has run.
//
// A direction that has carried a bulk stream is split over two workers: its reads stay on the relay's worker, its
// writes go to another one, which holds a descriptor of the destination of its own (a dup, registered with that
// worker's reactor). The filled pipe or buffer is handed over and comes back empty, two at a time, so that the next
// read overlaps the last write. Each side owns its own part (the reading side `Direction`, the writing side
// `Writer`) and they talk only by posting to each other; stop() runs on the relay's worker and posts the writer's
// close.
class SocketRelay : public std::enable_shared_from_this<SocketRelay>
{
public:
    SocketRelay(StreamPtr client, StreamPtr remote, TrafficMeter &meter, const RelayOptions &options,
                std::shared_ptr<void> owner)
        : client_(std::move(client)), remote_(std::move(remote)), meter_(meter), idleTimeout_(options.idleTimeout),
          workers_(options.workers), splitAfter_(options.splitAfter), owner_(std::move(owner)),
          executor_(client_->executor()), timer_(executor_), last_(Clock::now())
    {
        directions_[0].from = directions_[1].to = client_->plainSocketAfterHead();
        directions_[0].to = directions_[1].from = remote_->plainSocketAfterHead();
        directions_[0].copy = directions_[1].copy =
            copyBetween(*directions_[0].from, *directions_[0].to, options.socketCarrier);
        for (auto &d : directions_)
            d.toLocalReader = peerIsLocal(*d.to);
        directions_[0].head = client_.get();
        directions_[1].head = remote_.get();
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
    // Pipes or buffers a split direction has handed to its writer and not had back.
    static constexpr int carriersInFlight = 2;

    // What the source said when last read, acted on once the bytes read before it are written.
    enum class Source
    {
        open,
        drained,
        ended,
        failed
    };

    // Bytes read from a source and not yet written on: in a pipe, or in a pooled buffer.
    struct Carrier
    {
        Pipe pipe;
        PooledBuffer buffer;
        std::size_t offset = 0; // into `buffer`
        std::size_t pending = 0;

        Carrier() = default;
        Carrier(Carrier &&other) noexcept
            : pipe(std::move(other.pipe)), buffer(std::move(other.buffer)), offset(std::exchange(other.offset, 0)),
              pending(std::exchange(other.pending, 0))
        {
        }
        Carrier &operator=(Carrier &&other) noexcept
        {
            release();
            pipe = std::move(other.pipe);
            buffer = std::move(other.buffer);
            offset = std::exchange(other.offset, 0);
            pending = std::exchange(other.pending, 0);
            return *this;
        }
        ~Carrier()
        {
            release();
        }

        bool held() const
        {
            return pipe.valid() || buffer;
        }

        // A pipe unless `copy` says otherwise or the system has no descriptor left for one.
        void take(bool copy)
        {
            if (!copy)
                pipe = Pipe::acquire();
            if (!pipe.valid())
                buffer = PooledBuffer::acquire(PooledBuffer::bulkSize);
        }

        ssize_t writeOut(int to)
        {
            if (pipe.valid())
                return ::splice(pipe.readEnd(), nullptr, to, nullptr, pending, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            auto n = ::send(to, buffer.data() + offset, pending, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                offset += static_cast<std::size_t>(n);
            return n;
        }

        // Gives the pipe or buffer back to the calling thread's pool; a pipe that still holds bytes is closed.
        void release()
        {
            if (pending > 0)
                pipe.discard();
            pipe.release();
            buffer.release();
            pending = 0;
            offset = 0;
        }
    };

    // The writing side of a split direction, owned by the other worker (`executor`, fixed, is read by both).
    struct Writer
    {
        asio::any_io_executor executor;
        asio::posix::stream_descriptor to; // the destination, duplicated
        std::deque<Carrier> queue;         // handed over, written in turn
        bool ending = false;               // the source's end comes after the queue
        bool closed = false;
    };

    struct Direction
    {
        tcp::socket *from = nullptr;
        tcp::socket *to = nullptr;
        Count count = nullptr;
        // The source's stream while it still holds bytes of its own; null once it is plain.
        Stream *head = nullptr;
        // Bytes wait in a pooled buffer rather than a pipe.
        bool copy = false;
        // A reader on this machine starts on spliced bytes as soon as they are written: each splice from the source is
        // passed on at once, rather than the pipe being filled first, so that it reads while we read on. (A remote
        // destination takes larger writes better.)
        bool toLocalReader = false;
        Carrier carrier;
        Source source = Source::open;
        std::size_t carried = 0;
        // The end has been passed on as a half-close.
        bool done = false;
        // Set once split; its contents belong to the other worker.
        std::unique_ptr<Writer> writer;
        int inFlight = 0;
        bool waitingForCarrier = false;

        // Reads all the source has, up to a full pipe or buffer (one splice for a local reader). A non-blocking read
        // takes only what has arrived so far; reading on until the source runs dry, as a blocking read would, gives the
        // destination fewer and larger writes.
        Source fill(TrafficMeter &meter)
        {
            if (!carrier.held())
                carrier.take(copy);
            carrier.offset = 0;
            auto &pending = carrier.pending;
            auto capacity = carrier.pipe.valid() ? spliceChunk : carrier.buffer.size();
            while (pending < capacity) {
                auto n = carrier.pipe.valid()
                             ? ::splice(from->native_handle(), nullptr, carrier.pipe.writeEnd(), nullptr,
                                        capacity - pending, SPLICE_F_MOVE | SPLICE_F_NONBLOCK)
                             : ::recv(from->native_handle(), carrier.buffer.data() + pending, capacity - pending,
                                      MSG_DONTWAIT);
                if (n > 0) {
                    (meter.*count)(static_cast<std::size_t>(n));
                    pending += static_cast<std::size_t>(n);
                    if (carrier.pipe.valid() && toLocalReader)
                        return Source::open;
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
    };

    void touch()
    {
        last_.store(Clock::now(), std::memory_order_relaxed);
    }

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
            executor_,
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
            touch();
            d.carrier.buffer = std::move(buffer);
            d.carrier.offset = 0;
            d.carrier.pending = n;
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
            while (d.carrier.pending > 0) {
                auto n = d.carrier.writeOut(d.to->native_handle());
                if (n > 0) {
                    d.carrier.pending -= static_cast<std::size_t>(n);
                    touch();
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
                asio::post(executor_, [self = shared_from_this(), &d] { self->resume(d, {}); });
                return;
            }
            if (d.head) {
                d.carrier.buffer.release(); // it held the head's bytes, all written now
                if (throughHead(d))
                    return;
            }
            if (d.writer && d.inFlight == carriersInFlight) {
                d.waitingForCarrier = true;
                return;
            }
            d.source = d.fill(meter_);
            if (d.carrier.pending > 0) {
                moved += d.carrier.pending;
                d.carried += d.carrier.pending;
                touch();
                if (!d.writer && d.carried >= splitAfter_)
                    split(d);
                if (d.writer)
                    handOver(d);
                continue;
            }
            if (d.source == Source::drained) {
                // The pipe goes back to the pool while the source is quiet.
                d.carrier.release();
                return waitReadable(d);
            }
        }
    }

    // The source's orderly end, passed on as a half-close (by the writer, after what it holds, once split); the relay
    // ends when both directions have.
    void endOf(Direction &d)
    {
        d.carrier.release();
        if (d.writer)
            return asio::post(d.writer->executor, [self = shared_from_this(), &d] { self->endWrites(d); });
        error_code ignored;
        d.to->shutdown(tcp::socket::shutdown_send, ignored);
        passedOn(d);
    }

    void passedOn(Direction &d)
    {
        d.done = true;
        if (directions_[0].done && directions_[1].done)
            stop();
    }

    // ---- Split directions: the reading side (on the relay's worker) ----

    // Gives the direction's writes to another worker, if there is one and a descriptor can be had; else it goes on
    // as it was.
    void split(Direction &d)
    {
        auto *other = workers_ ? workers_->nextBesides(asio::query(executor_, asio::execution::context))
                               : nullptr;
        if (!other)
            return;
        int duplicate = ::fcntl(d.to->native_handle(), F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0)
            return;
        error_code ec;
        asio::posix::stream_descriptor to(*other);
        to.assign(duplicate, ec);
        if (ec) {
            ::close(duplicate);
            return;
        }
        d.writer = std::make_unique<Writer>(Writer{other->get_executor(), std::move(to)});
        // The writer may hold the only carriers in flight while this side waits for one back: a close of the source
        // from outside (the tracker's) still ends the relay then.
        d.from->async_wait(tcp::socket::wait_error, [self = shared_from_this()](error_code ec) {
            if (ec == asio::error::operation_aborted && !self->stopped_)
                self->stop();
        });
    }

    void handOver(Direction &d)
    {
        ++d.inFlight;
        asio::post(d.writer->executor,
                   [self = shared_from_this(), &d, carrier = std::move(d.carrier)]() mutable {
                       self->write(d, std::move(carrier));
                   });
    }

    void carrierBack(Direction &d, Carrier carrier)
    {
        carrier.release();
        --d.inFlight;
        if (stopped_ || !d.waitingForCarrier)
            return;
        d.waitingForCarrier = false;
        pump(d);
    }

    // ---- Split directions: the writing side (on the other worker) ----

    void write(Direction &d, Carrier carrier)
    {
        auto &w = *d.writer;
        if (w.closed)
            return;
        w.queue.push_back(std::move(carrier));
        if (w.queue.size() == 1)
            drain(d);
    }

    void endWrites(Direction &d)
    {
        auto &w = *d.writer;
        if (w.closed)
            return;
        w.ending = true;
        if (w.queue.empty())
            drain(d);
    }

    // Writes the carriers in turn, each handed back once empty; then the end, if it came.
    void drain(Direction &d)
    {
        blockBrokenPipeSignal();
        auto &w = *d.writer;
        while (!w.queue.empty()) {
            auto &carrier = w.queue.front();
            while (carrier.pending > 0) {
                auto n = carrier.writeOut(w.to.native_handle());
                if (n > 0) {
                    carrier.pending -= static_cast<std::size_t>(n);
                    touch();
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EAGAIN)
                    return w.to.async_wait(asio::posix::stream_descriptor::wait_write,
                                           [self = shared_from_this(), &d](error_code ec) { self->writable(d, ec); });
                return failWrites(d);
            }
            asio::post(executor_,
                       [self = shared_from_this(), &d, carrier = std::move(carrier)]() mutable {
                           self->carrierBack(d, std::move(carrier));
                       });
            w.queue.pop_front();
        }
        if (!w.ending)
            return;
        ::shutdown(w.to.native_handle(), SHUT_WR);
        asio::post(executor_, [self = shared_from_this(), &d] {
            if (!self->stopped_)
                self->passedOn(d);
        });
    }

    void writable(Direction &d, error_code ec)
    {
        if (d.writer->closed)
            return;
        if (ec)
            return failWrites(d);
        drain(d);
    }

    void failWrites(Direction &d)
    {
        closeWriter(*d.writer);
        asio::post(executor_, [self = shared_from_this()] { self->stop(); });
    }

    static void closeWriter(Writer &w)
    {
        w.closed = true;
        w.queue.clear();
        error_code ignored;
        w.to.close(ignored);
    }

    void armTimer()
    {
        timer_.expires_at(last_.load(std::memory_order_relaxed) + idleTimeout_);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->stopped_)
                return;
            if (Clock::now() - self->last_.load(std::memory_order_relaxed) >= self->idleTimeout_)
                return self->stop();
            self->armTimer();
        });
    }

    // The end, normal or not, on the relay's worker: closes both streams (and the writers' descriptors, on their
    // worker), so that the callbacks still pending complete and drop their references; the last one frees the relay
    // with its streams and owner.
    void stop()
    {
        if (stopped_)
            return;
        stopped_ = true;
        timer_.cancel();
        for (auto &d : directions_) {
            d.carrier.release();
            if (d.writer)
                asio::post(d.writer->executor,
                           [self = shared_from_this(), &d] { closeWriter(*d.writer); });
        }
        closeBoth(*client_, *remote_);
    }

    StreamPtr client_;
    StreamPtr remote_;
    TrafficMeter &meter_;
    Clock::duration idleTimeout_;
    IoContextPool *workers_;
    std::size_t splitAfter_;
    std::shared_ptr<void> owner_;
    // The relay's worker, where both streams live (and every direction reads).
    const asio::any_io_executor executor_;
    asio::steady_timer timer_;
    // Touched by the writers too.
    std::atomic<Clock::time_point> last_;
    Direction directions_[2];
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
    asio::co_spawn(executor,
                   bufferedRelay(std::move(client), std::move(remote), meter, options.idleTimeout, std::move(owner)),
                   asio::detached);
}

} // namespace tamsk::net
