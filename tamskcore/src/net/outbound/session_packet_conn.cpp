/*
 * Carries one PacketConn over per-destination datagram sessions. send opens a session through the
 * factory on the first datagram to a destination, evicting the oldest past the cap, and spawns a
 * readLoop for it. Each readLoop copies replies into the shared queue and cancels the timer to
 * wake waitReadable. All state lives in a shared State, so detached read loops keep it alive after
 * the connection object is gone. close marks it closed, closes every session and wakes any waiter.
 */
#include "net/outbound/session_packet_conn.h"

#include "net/io/net_error.h"

#include <cstring>

namespace tamsk::net {

namespace {
constexpr std::size_t maxSessions = 64;
constexpr std::size_t maxQueued = 256;
constexpr std::size_t maxDatagram = 64 * 1024;
} // namespace

struct SessionPacketConn::State
{
    // The timer never expires on its own, so async_wait returns only when it is cancelled.
    explicit State(asio::any_io_executor executor) : signal(executor, Clock::time_point::max()) {}

    struct Datagram
    {
        Destination source;
        std::vector<std::uint8_t> payload;
    };
    std::shared_ptr<DatagramSessionFactory> factory;
    std::map<std::string, std::shared_ptr<DatagramSession>> sessions;
    // May still hold keys of sessions that readLoop already erased. Eviction pops those without
    // freeing room.
    std::deque<std::string> openingOrder;
    std::deque<Datagram> queue;
    asio::steady_timer signal; // cancelled to wake the receiver
    bool closed = false;
};

SessionPacketConn::SessionPacketConn(asio::any_io_executor executor, std::shared_ptr<DatagramSessionFactory> factory)
    : state_(std::make_shared<State>(std::move(executor)))
{
    state_->factory = std::move(factory);
}

SessionPacketConn::~SessionPacketConn()
{
    close();
}

awaitable<void> SessionPacketConn::readLoop(std::shared_ptr<State> state, std::string key,
                                            std::shared_ptr<DatagramSession> session, Destination source)
{
    std::vector<std::uint8_t> buffer(maxDatagram);
    for (;;) {
        auto [ec, n] = co_await session->receive(buffer);
        // closed is checked after each receive, so nothing is queued once close has run.
        if (ec || state->closed)
            break;
        // A full queue drops the datagram, but the waiter is still woken to drain what is there.
        if (state->queue.size() < maxQueued)
            state->queue.push_back({source, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)});
        state->signal.cancel();
    }
    // Erases only if the map still holds this very session, so that a newer session opened under
    // the same key stays.
    if (auto it = state->sessions.find(key); it != state->sessions.end() && it->second == session)
        state->sessions.erase(it);
    session->close();
}

awaitable<error_code> SessionPacketConn::send(const Destination &to, std::span<const std::uint8_t> payload)
{
    auto state = state_;
    if (state->closed)
        co_return asio::error::operation_aborted;
    const auto key = to.toString();
    auto it = state->sessions.find(key);
    if (it == state->sessions.end()) {
        std::shared_ptr<DatagramSession> session;
        try {
            // The factory's unique_ptr becomes shared so that both the map and readLoop can hold
            // the session. Exceptions other than system_error propagate to the caller.
            session = co_await state->factory->open(to);
        } catch (const system_error &e) {
            co_return e.code();
        }
        // close may have run while the factory was opening, so the fresh session is closed at once
        // and never listed.
        if (state->closed) {
            session->close();
            co_return asio::error::operation_aborted;
        }
        // With 64 live sessions, a new destination closes and erases the one opened first. Stale
        // keys at the front are popped and the loop continues until there is room.
        while (state->sessions.size() >= maxSessions && !state->openingOrder.empty()) {
            if (auto old = state->sessions.find(state->openingOrder.front()); old != state->sessions.end()) {
                old->second->close();
                state->sessions.erase(old);
            }
            state->openingOrder.pop_front();
        }
        it = state->sessions.emplace(key, session).first;
        state->openingOrder.push_back(key);
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, readLoop(state, key, session, to), asio::detached);
    }
    // The session is copied so that it stays alive through the send, even if eviction removes it
    // from the map meanwhile.
    auto session = it->second;
    co_return co_await session->send(payload);
}

awaitable<std::tuple<error_code, Destination, std::size_t>> SessionPacketConn::receive(std::span<std::uint8_t> buffer)
{
    if (auto ec = co_await waitReadable())
        co_return std::tuple{ec, Destination{}, std::size_t{0}};
    auto state = state_;
    // The source returned is the destination the session was opened for. A datagram longer than
    // the buffer is cut, and its rest is lost.
    auto datagram = std::move(state->queue.front());
    state->queue.pop_front();
    auto n = std::min(buffer.size(), datagram.payload.size());
    std::memcpy(buffer.data(), datagram.payload.data(), n);
    co_return std::tuple{error_code{}, std::move(datagram.source), n};
}

awaitable<error_code> SessionPacketConn::waitReadable()
{
    auto state = state_;
    while (state->queue.empty()) {
        if (state->closed)
            co_return asio::error::operation_aborted;
        // The wait's error is ignored: any cancel, including the one from close, loops back to
        // recheck the queue and closed.
        co_await state->signal.async_wait(asTuple);
    }
    co_return error_code{};
}

void SessionPacketConn::close()
{
    auto state = state_;
    // Idempotent; the destructor calls it too.
    if (state->closed)
        return;
    state->closed = true;
    for (auto &[key, session] : state->sessions)
        session->close();
    state->sessions.clear();
    state->signal.cancel();
}

} // namespace tamsk::net
