#include "net/dns/dns_listener.h"

#include "config/runtime_settings.h"

#include "net/dns/datagram_batch.h"
#include "net/dns/dns_stream.h"
#include "net/io/io_context_pool.h"
#include "net/io/on_context.h"
#include "net/io/tcp_stream.h"
#include "net/io/with_timeout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tamsk::net {

namespace {

constexpr std::size_t maxQueriesInFlight = 512; // per receiving thread
// Every thread that reads the socket is woken by each datagram, and all but one find nothing: beyond two readers
// the wake-ups cost more than the extra thread gives (measured with bench/dns/forward.sh). Two, so that a thread
// that is busy or descheduled leaves the queries to the other.
constexpr std::size_t maxReceivers = 2;
constexpr std::size_t maxStreams = 64;
constexpr int receiveQueueBytes = 1 << 20;
constexpr int maxTurns = 4;                     // batches taken in a row before other work gets the thread
constexpr std::size_t receiveBufferSize = 4096; // queries are small, EDNS0 options included
constexpr auto streamIdleTimeout = std::chrono::seconds(10);
constexpr auto errorPause = std::chrono::milliseconds(100);
constexpr int maxPortPicks = 16;

std::string describe(const udp::endpoint &endpoint)
{
    const auto address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
}

} // namespace

std::optional<udp::endpoint> dnsListenEndpoint(std::string_view listen, bool allowLan)
{
    const auto confined = config::confinedListenAddress(listen, allowLan);
    const auto colon = confined.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto portText = std::string_view(confined).substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc{} || end != portText.data() + portText.size())
        return std::nullopt;

    auto host = std::string_view(confined).substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return udp::endpoint(asio::ip::address_v6::any(), port);
    if (host == "localhost")
        return udp::endpoint(asio::ip::address_v4::loopback(), port);
    error_code error;
    auto address = asio::ip::make_address(std::string(host), error);
    if (error)
        return std::nullopt;
    return udp::endpoint(address, port);
}

// One thread's descriptor of the UDP socket; touched on that thread only.
struct DnsListener::Receiver
{
    Receiver(asio::io_context &context, udp::socket socket) : context(context), socket(std::move(socket))
    {
        this->socket.non_blocking(true);
    }

    asio::io_context &context;
    udp::socket socket;
    DatagramBatch batch{receiveBufferSize};
    std::size_t queriesInFlight = 0;
    bool flushPosted = false;
};

// One binding: the UDP socket and its receivers, the TCP acceptor on the same port and the TCP clients.
struct DnsListener::Binding
{
    explicit Binding(asio::io_context &context) : datagrams(context), acceptor(context) {}

    // On the control context.
    void close()
    {
        error_code ignored;
        datagrams.close(ignored);
        acceptor.close(ignored);
        for (const auto &stream : streams)
            stream->close();
        streams.clear();
    }

    udp::socket datagrams; // binds the port until the receivers have their descriptors of it
    std::vector<std::shared_ptr<Receiver>> receivers;
    tcp::acceptor acceptor;
    udp::endpoint requested;
    udp::endpoint bound;
    // Touched on the control context only.
    std::set<std::shared_ptr<TcpStream>> streams;
};

DnsListener::DnsListener(asio::io_context &control, IoContextPool *workers) : control_(control), workers_(workers) {}

DnsListener::~DnsListener()
{
    stop();
}

void DnsListener::setContext(std::shared_ptr<const DnsContext> context)
{
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::shared_ptr<const DnsContext> DnsListener::context() const
{
    std::lock_guard lock(mutex_);
    return context_;
}

std::optional<udp::endpoint> DnsListener::endpoint() const
{
    std::lock_guard lock(mutex_);
    if (!binding_)
        return std::nullopt;
    return binding_->bound;
}

void DnsListener::listen(const udp::endpoint &endpoint)
{
    std::optional<udp::endpoint> previous;
    {
        std::lock_guard lock(mutex_);
        if (binding_ && binding_->requested == endpoint && endpoint.port() != 0)
            return;
        if (binding_)
            previous = binding_->bound;
    }
    // The old sockets go first: the new ones may need the same port on an overlapping address.
    stop();
    std::shared_ptr<Binding> fresh;
    try {
        fresh = open(endpoint);
    } catch (const system_error &) {
        if (previous) {
            try {
                start(open(*previous));
            } catch (const system_error &) {
            }
        }
        throw;
    }
    start(std::move(fresh));
}

void DnsListener::addReceivers(Binding &binding)
{
#if defined(_WIN32)
    // One receiver, on the control context: the socket itself.
    binding.receivers.push_back(std::make_shared<Receiver>(control_, std::move(binding.datagrams)));
#else
    const auto receiverOn = [&binding](asio::io_context &context) {
        return onContext(context, [&] {
            // Close-on-exec like the socket itself, so no child process keeps the port.
            const int descriptor = ::fcntl(binding.datagrams.native_handle(), F_DUPFD_CLOEXEC, 0);
            if (descriptor < 0)
                throw system_error(error_code(errno, asio::error::get_system_category()), "dup");
            return std::make_shared<Receiver>(context, udp::socket(context, binding.bound.protocol(), descriptor));
        });
    };
    if (!workers_ || workers_->size() == 0) {
        binding.receivers.push_back(receiverOn(control_));
    } else {
        for (std::size_t i = 0; i < std::min(workers_->size(), maxReceivers); ++i)
            binding.receivers.push_back(receiverOn(workers_->at(i)));
    }
    // The receivers' descriptors hold the port. The first one, left open, would keep the control thread's event
    // loop woken by every datagram for nothing; so would closing it, as the registration lasts while a duplicate
    // is open: released, it is taken out of that event loop first.
    closeOnContext(control_, [&] {
        error_code ignored;
        ::close(binding.datagrams.release(ignored));
    });
#endif
}

std::shared_ptr<DnsListener::Binding> DnsListener::open(const udp::endpoint &endpoint)
{
    auto binding = bind(endpoint);
    try {
        addReceivers(*binding);
    } catch (const system_error &) {
        close(*binding);
        throw;
    }
    return binding;
}

std::shared_ptr<DnsListener::Binding> DnsListener::bind(const udp::endpoint &endpoint)
{
    return onContext(control_, [&] {
        const bool dualStack = endpoint.address().is_v6() && endpoint.address().is_unspecified();
        for (int attempt = 1;; ++attempt) {
            auto binding = std::make_shared<Binding>(control_);
            error_code ignored;
            binding->datagrams.open(endpoint.protocol());
            if (dualStack)
                binding->datagrams.set_option(asio::ip::v6_only(false), ignored);
            binding->datagrams.bind(endpoint);
            binding->datagrams.non_blocking(true);
            // Room for a burst of queries while the thread is busy, rather than drops that cost clients a retry.
            binding->datagrams.set_option(asio::socket_base::receive_buffer_size(receiveQueueBytes), ignored);
            binding->requested = endpoint;
            binding->bound = binding->datagrams.local_endpoint();

            const tcp::endpoint streamEndpoint(binding->bound.address(), binding->bound.port());
            error_code ec;
            binding->acceptor.open(streamEndpoint.protocol(), ec);
            if (!ec)
                binding->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
            if (!ec && dualStack)
                binding->acceptor.set_option(asio::ip::v6_only(false), ignored);
            if (!ec)
                binding->acceptor.bind(streamEndpoint, ec);
            if (!ec)
                binding->acceptor.listen(asio::socket_base::max_listen_connections, ec);
            if (!ec)
                return binding;
            // A free UDP port picked for port 0 may be taken for TCP: another pick usually has both free.
            if (endpoint.port() == 0 && attempt < maxPortPicks)
                continue;
            binding->acceptor.close(ignored);
            if (auto context = this->context(); context && context->log)
                context->log(config::LogLevel::Warning, "[DNS] TCP " + describe(binding->bound) + ": " + ec.message() +
                                                            "; answering over UDP only");
            return binding;
        }
    });
}

void DnsListener::start(std::shared_ptr<Binding> binding)
{
    {
        std::lock_guard lock(mutex_);
        binding_ = binding;
    }
    if (binding->acceptor.is_open())
        asio::co_spawn(control_, acceptLoop(binding), asio::detached);
    for (const auto &receiver : binding->receivers)
        asio::co_spawn(receiver->context, receiveLoop(receiver), asio::detached);
}

void DnsListener::stop()
{
    std::shared_ptr<Binding> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(binding_);
    }
    if (old)
        close(*old);
}

void DnsListener::close(Binding &binding)
{
    for (const auto &receiver : binding.receivers)
        closeOnContext(receiver->context, [&] {
            error_code ignored;
            receiver->socket.close(ignored);
        });
    closeOnContext(control_, [&] { binding.close(); });
}

awaitable<void> DnsListener::receiveLoop(std::shared_ptr<Receiver> receiver)
{
    asio::steady_timer pause(receiver->context);
    auto &socket = receiver->socket;
    auto &batch = receiver->batch;
    while (socket.is_open()) {
        auto [ec] = co_await socket.async_wait(udp::socket::wait_read, asTuple);
        if (ec) {
            if (!socket.is_open() || ec == asio::error::operation_aborted)
                co_return;
            pause.expires_after(errorPause);
            co_await pause.async_wait(asTuple);
            continue;
        }
        auto context = this->context();
        // Under load datagrams queue up: take what is waiting without a round through the event loop each.
        for (int turn = 0; context && turn < maxTurns; ++turn) {
            const auto count = batch.receive(socket);
            if (count == 0)
                break;
            for (std::size_t i = 0; i < count; ++i)
                answerDatagramNow(receiver, context, batch, i);
            batch.flush(socket);
        }
    }
}

void DnsListener::answerDatagramNow(const std::shared_ptr<Receiver> &receiver,
                                    const std::shared_ptr<const DnsContext> &context, DatagramBatch &batch,
                                    std::size_t index)
{
    auto prepared = answerDnsQueryAtOnce(*context, batch.datagram(index), false);
    if (auto *now = std::get_if<std::vector<std::uint8_t>>(&prepared)) {
        if (!now->empty())
            batch.reply(index, std::move(*now));
        return;
    }
    // Under a flood the excess is dropped: clients retry, and memory stays bounded.
    if (receiver->queriesInFlight >= maxQueriesInFlight)
        return;
    ++receiver->queriesInFlight;
    // The lookup's coroutine is the only one a miss starts here; the reply is queued by its completion. The
    // context it reads lives in that completion until then.
    auto answering = answerDnsLookup(*context, std::get<DnsLookup>(std::move(prepared)));
    asio::co_spawn(
        receiver->context, std::move(answering),
        [receiver, context, client = batch.sender(index)](std::exception_ptr, std::vector<std::uint8_t> answer) {
            --receiver->queriesInFlight;
            if (!answer.empty() && receiver->socket.is_open())
                queueReply(receiver, client, std::move(answer));
        });
}

void DnsListener::queueReply(const std::shared_ptr<Receiver> &receiver, const udp::endpoint &client,
                             std::vector<std::uint8_t> answer)
{
    // The replies ready in this turn of the event loop go out together, with the next batch's or on their own.
    receiver->batch.replyTo(client, std::move(answer));
    if (!receiver->flushPosted) {
        receiver->flushPosted = true;
        asio::post(receiver->context, [receiver] {
            receiver->flushPosted = false;
            if (receiver->socket.is_open())
                receiver->batch.flush(receiver->socket);
        });
    }
}

awaitable<void> DnsListener::acceptLoop(std::shared_ptr<Binding> binding)
{
    asio::steady_timer pause(control_);
    while (binding->acceptor.is_open()) {
        auto [ec, socket] = co_await binding->acceptor.async_accept(asTuple);
        if (ec) {
            if (!binding->acceptor.is_open() || ec == asio::error::operation_aborted)
                co_return;
            // Out of descriptors or memory: wait rather than spin.
            pause.expires_after(errorPause);
            co_await pause.async_wait(asTuple);
            continue;
        }
        if (binding->streams.size() >= maxStreams)
            continue; // the socket closes as it goes out of scope
        auto stream = std::make_shared<TcpStream>(std::move(socket));
        binding->streams.insert(stream);
        asio::co_spawn(control_, serveStream(binding, std::move(stream)), asio::detached);
    }
}

awaitable<void> DnsListener::serveStream(std::shared_ptr<Binding> binding, std::shared_ptr<TcpStream> stream)
{
    // The context of each query's arrival: a new configuration applies to the next query.
    DnsStreamAnswer answer = [this](std::vector<std::uint8_t> query) {
        return answerDnsQuery(context(), std::move(query), true);
    };
    co_await serveDnsStream(*stream, std::move(answer), streamIdleTimeout);
    binding->streams.erase(stream);
    stream->close();
}

} // namespace tamsk::net
