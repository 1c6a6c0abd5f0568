/*
 * Each exchange puts a Pending in its own coroutine frame, registers it on the active Port and
 * queues it for sending, then waits on its timer. A posted sendQueued flushes every port's queue
 * through sendSome. A port whose socket buffer is full resumes after a write-wait. Each port's
 * receive loop drains datagrams in batches, and deliver matches each one by ID and question to a
 * Pending, stores the answer and cancels the timer. The Registration destructor is the one path
 * that unregisters a query, however its wait ends, and it retires an emptied old port. All of this
 * runs on one executor, so the shared vectors have no lock.
 */
#include "net/dns/udp_query_ports.h"

#include "net/dns/dns_upstream.h"
#include "net/io/net_error.h"

#include <algorithm>
#include <array>

#if defined(__linux__)
#include <sys/socket.h>
#endif

namespace tamsk::net {

// A query awaiting its answer; lives in the asking coroutine's frame.
struct UdpQueryPorts::Pending
{
    std::uint16_t id;
    std::vector<std::uint8_t> query;
    // Compared, together with type, against the question of each candidate answer in deliver.
    const std::string &name;
    std::uint16_t type;
    asio::steady_timer wake; // expires at the deadline; cancelled when the answer arrives or the query fails
    std::optional<dns::Answer> answer;
    error_code error; // sending failed, or the server's port refused
};

struct UdpQueryPorts::Port
{
    explicit Port(const asio::any_io_executor &executor) : socket(executor) {}

    // A linear scan is enough: `sent` caps a port at queriesPerPort (32) queries over its whole
    // life, so `pending` never holds more than that.
    Pending *waiting(std::uint16_t id) const
    {
        auto it = std::find_if(pending.begin(), pending.end(), [id](const Pending *p) { return p->id == id; });
        return it == pending.end() ? nullptr : *it;
    }

    udp::socket socket;
    std::vector<Pending *> pending;
    std::vector<Pending *> unsent; // in the order asked
    // Counts queries ever assigned to this port, not the ones still waiting. portForQuery retires
    // the port once this reaches queriesPerPort.
    std::size_t sent = 0;
    // Set while a write-wait is armed, so sendQueued leaves the port alone and the queue is not
    // sent out of order around that wait.
    bool awaitingRoom = false;
};

namespace {

#if defined(__linux__)
// Sends from the front of `queries` until one fails, several per system call: how many went.
template <typename Queries>
std::size_t sendSome(udp::socket &socket, const Queries &queries, error_code &error)
{
    // Sends in batches of up to 64 per sendmmsg. For example, 100 queued queries go out as 64 and
    // then 36. A batch can be accepted only in part, and the loop then goes on from the first
    // unsent query.
    constexpr std::size_t most = 64;
    std::array<mmsghdr, most> headers{};
    std::array<iovec, most> vectors{};
    std::size_t done = 0;
    while (done < queries.size()) {
        const auto count = std::min(most, queries.size() - done);
        for (std::size_t i = 0; i < count; ++i) {
            auto &query = queries[done + i]->query;
            vectors[i] = {query.data(), query.size()};
            // No msg_name is set: the socket is connected, so every message goes to the server.
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(socket.native_handle(), headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
        if (sent < 0) {
            // EWOULDBLOCK is folded into EAGAIN so that the caller's try_again check catches it.
            error = error_code(errno == EWOULDBLOCK ? EAGAIN : errno, asio::error::get_system_category());
            return done;
        }
        done += static_cast<std::size_t>(sent);
    }
    return done;
}
#else
// Sends one query per call and stops at the first error. The socket is non-blocking, so a full
// buffer shows up as would_block rather than a stall.
template <typename Queries>
std::size_t sendSome(udp::socket &socket, const Queries &queries, error_code &error)
{
    std::size_t done = 0;
    for (; done < queries.size(); ++done) {
        socket.send(asio::buffer(queries[done]->query), 0, error);
        if (error)
            break;
    }
    return done;
}
#endif

} // namespace

// The batch buffer is one byte larger than the largest accepted answer. A longer datagram then
// arrives over the limit, and deliver's size check drops it.
UdpQueryPorts::UdpQueryPorts(asio::any_io_executor executor, udp::endpoint server)
    : executor_(std::move(executor)), server_(std::move(server)), batch_(dns::ednsUdpLimit + 1)
{
}

awaitable<dns::Answer> UdpQueryPorts::exchange(const std::string &name, std::uint16_t type,
                                               Clock::time_point deadline)
{
    if (closed_)
        throw system_error(asio::error::operation_aborted);
    // Keeps this object alive while the coroutine is suspended, even if its owner lets go.
    auto self = shared_from_this();
    auto port = portForQuery();
    auto [id, query] = DnsUpstream::makeQuery(name, type);
    // The ID is drawn again while it collides with one still waiting on this port, because deliver
    // tells queries apart by ID.
    while (port->waiting(id))
        std::tie(id, query) = DnsUpstream::makeQuery(name, type);
    Pending pending{id, std::move(query), name, type, asio::steady_timer(executor_, deadline), std::nullopt, {}};
    // Counted when the query is assigned, not when it is sent, so a port's budget covers queries
    // still queued.
    ++port->sent;
    port->pending.push_back(&pending);
    port->unsent.push_back(&pending);
    // Its destructor runs on every way out of the coroutine: answer, throw, or destruction of the
    // frame. So no port vector keeps a pointer to a Pending that no longer exists.
    struct Registration
    {
        UdpQueryPorts &ports;
        const std::shared_ptr<Port> &port;
        Pending &pending;
        ~Registration()
        {
            ports.release(port, pending);
        }
    } registration{*this, port, pending};

    // The queries asked in this turn of the event loop go out together.
    if (!sendPosted_) {
        // One flush is posted per turn of the event loop, however many queries arrive in it.
        // sendQueued clears the flag first.
        sendPosted_ = true;
        asio::post(executor_, [self] { self->sendQueued(); });
    }
    // `cancelled` is set when the timer was cancelled (by an answer, an error or close) and clear
    // when the deadline passed.
    auto [cancelled] = co_await pending.wake.async_wait(asTuple);
    // The order matters: an answer and a send error both cancel the timer as well. A cancel that
    // set neither came from close or from outside, and a plain expiry means a timeout.
    if (pending.answer)
        co_return std::move(*pending.answer);
    if (pending.error)
        throw system_error(pending.error);
    if (cancelled)
        throw system_error(asio::error::operation_aborted);
    throwNetError(NetErrc::timedOut);
}

void UdpQueryPorts::sendQueued()
{
    sendPosted_ = false;
    // A port waiting for room is skipped. Its write-wait sends its whole queue later, including
    // queries added since.
    for (const auto &port : ports_)
        if (!port->unsent.empty() && !port->awaitingRoom)
            send(port);
}

void UdpQueryPorts::send(const std::shared_ptr<Port> &port)
{
    error_code error;
    const auto sent = sendSome(port->socket, port->unsent, error);
    // Only the prefix that went out is removed, so the rest keep their order for the next try.
    port->unsent.erase(port->unsent.begin(), port->unsent.begin() + static_cast<std::ptrdiff_t>(sent));
    if (error == asio::error::would_block || error == asio::error::try_again) {
        port->awaitingRoom = true;
        // If the wait fails (for example, the socket was closed), the queries stay unsent until
        // their deadline or close() cancels them.
        port->socket.async_wait(udp::socket::wait_write, [self = shared_from_this(), port](error_code ec) {
            port->awaitingRoom = false;
            if (!ec)
                self->send(port);
        });
        return;
    }
    if (!error)
        return;
    // Any other error fails every query still unsent on this port at once. Queries already sent
    // keep waiting for their answers.
    for (auto *pending : std::exchange(port->unsent, {})) {
        pending->error = error;
        pending->wake.cancel();
    }
}

void UdpQueryPorts::close()
{
    // `closed_` refuses new exchanges. ports_ is moved out first, so the closePort calls made by
    // the Registrations that follow find nothing left to erase.
    closed_ = true;
    active_.reset();
    auto ports = std::move(ports_);
    for (const auto &port : ports) {
        // The timer is cancelled with neither an answer nor an error set, so exchange throws
        // operation_aborted.
        for (auto *pending : port->pending)
            pending->wake.cancel();
        error_code ignored;
        port->socket.close(ignored);
    }
}

std::shared_ptr<UdpQueryPorts::Port> UdpQueryPorts::portForQuery()
{
    // The active port is reused until it has taken queriesPerPort queries.
    if (active_ && active_->sent < queriesPerPort)
        return active_;
    auto port = std::make_shared<Port>(executor_);
    port->socket.open(server_.protocol());
    // Connected: the kernel picks a random source port and takes datagrams from the server's address and port only.
    port->socket.connect(server_);
    // Non-blocking, so that sendSome's direct sends return would_block instead of stalling the
    // executor's thread.
    port->socket.non_blocking(true);
    ports_.push_back(port);
    // A replaced port with nothing pending is closed now. Otherwise the release of its last query
    // closes it.
    if (auto replaced = std::exchange(active_, port); replaced && replaced->pending.empty())
        closePort(replaced);
    // One detached receive loop per port. It holds both the port and this object until the socket
    // closes.
    asio::co_spawn(
        executor_, [self = shared_from_this(), port] { return self->receive(port); }, asio::detached);
    return port;
}

awaitable<void> UdpQueryPorts::receive(std::shared_ptr<Port> port)
{
    while (port->socket.is_open()) {
        auto [ec] = co_await port->socket.async_wait(udp::socket::wait_read, asTuple);
        if (ec)
            co_return; // closed; anything else leaves the waiting queries to their deadline
        for (;;) {
            // Reads as many datagrams as one batch holds. A completely full batch may mean more
            // are waiting, so the loop reads again.
            const auto count = batch_.receive(port->socket);
            if (count == 0 && batch_.error() == asio::error::connection_refused) {
                // Nothing listens on the server's port (the kernel was told so): its queries fail now rather than
                // at their deadline, and the server is left out of races as one that refuses.
                for (auto *pending : std::exchange(port->pending, {})) {
                    pending->error = batch_.error();
                    pending->wake.cancel();
                }
                // Goes back to waiting on the same socket, which stays open.
                break;
            }
            for (std::size_t i = 0; i < count; ++i)
                deliver(*port, batch_.datagram(i));
            // A batch that came back short means the socket is drained, so the loop waits for
            // readability again.
            if (count < DatagramBatch::capacity)
                break;
        }
    }
}

void UdpQueryPorts::deliver(Port &port, std::span<const std::uint8_t> datagram)
{
    // Checking the minimum length guarantees that the two ID bytes read next exist.
    if (datagram.size() < dns::headerSize || datagram.size() > dns::ednsUdpLimit)
        return;
    // The ID is the first two bytes, big-endian. For example, 0x12 0x34 gives 0x1234.
    const auto id = static_cast<std::uint16_t>(datagram[0] << 8 | datagram[1]);
    auto *pending = port.waiting(id);
    if (!pending)
        return; // late, or not an answer to us
    // parseAnswer also checks the question. A mismatch leaves the query waiting, so a stray
    // datagram that happens to carry the ID does not end it.
    auto answer = dns::parseAnswer(datagram, id, pending->name, pending->type);
    if (!answer)
        return; // the query waits on for the real answer
    pending->answer = std::move(*answer);
    // Removing the query now means a second datagram with the same ID finds nothing and is
    // ignored.
    std::erase(port.pending, pending);
    pending->wake.cancel();
}

void UdpQueryPorts::release(const std::shared_ptr<Port> &port, Pending &pending)
{
    // The query is taken out of both lists, so neither send nor deliver can reach the Pending once
    // its frame is gone.
    std::erase(port->pending, &pending);
    std::erase(port->unsent, &pending);
    // The active port stays open even when it is empty. A retired port closes with its last query.
    if (port != active_ && port->pending.empty())
        closePort(port);
}

void UdpQueryPorts::closePort(const std::shared_ptr<Port> &port)
{
    error_code ignored;
    port->socket.close(ignored);
    // receive still holds the port until its wait fails because of this close.
    std::erase(ports_, port);
}

} // namespace tamsk::net
