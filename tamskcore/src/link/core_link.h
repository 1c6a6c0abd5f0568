#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tamsk::link {

// Lines longer than this are dropped unread.
inline constexpr std::size_t maxRequestLineBytes = 16u << 20;
// Events wait no longer than this much output: past it they are dropped (replies never are), so a
// slow reader cannot make the core hoard memory.
inline constexpr std::size_t maxEventBacklogBytes = 8u << 20;
// While more output than this waits to be written, no further request is handled: an application that
// sends requests without reading the replies is held back instead of filling the core's memory.
inline constexpr std::size_t maxReplyBacklogBytes = 4u << 20;
// While more requests than this wait to be handled, no more are read from the link.
inline constexpr std::size_t maxPendingRequestBytes = 1u << 20;

// The core's end of the loopback connection to the application: one TCP connection that the core opens
// and keeps, one line per message each way. Runs on one executor; not thread-safe.
class CoreLink
{
public:
    explicit CoreLink(boost::asio::any_io_executor executor);

    // Connects to the application at 127.0.0.1:port, retrying for a short while. Throws on failure.
    boost::asio::awaitable<void> connect(std::uint16_t port);

    // Hands each complete line to `onLine`, one at a time, while the reply backlog is within its bound.
    // Returns as soon as the application has closed the link (or it failed), whatever is still queued:
    // requests not yet handled are dropped, and a handler still running is left to be abandoned.
    boost::asio::awaitable<void> readLines(std::function<boost::asio::awaitable<void>(std::string)> onLine);

    // Queues a line (LF added) for the application. Replies and the auth line are always sent; events
    // are dropped while the backlog is over its limit.
    void sendLine(std::string line);
    // The same for a line given in pieces, written one after the other rather than joined.
    void sendLine(std::vector<std::string> pieces);
    void sendEventLine(std::string line);

    // Waits until every queued line has been written, the link has failed or `limit` has passed.
    boost::asio::awaitable<void> flush(std::chrono::milliseconds limit);

    void close();
    bool isOpen() const
    {
        return open_;
    }
    const boost::asio::any_io_executor &executor() const
    {
        return executor_;
    }

private:
    // Queues a piece of a line; the last one ends the line.
    void enqueue(std::string piece, bool endsLine);
    boost::asio::awaitable<void> writeQueued();
    boost::asio::awaitable<void> receiveRequests();
    boost::asio::awaitable<void> handleRequests(std::function<boost::asio::awaitable<void>(std::string)> onLine);
    void fail();

    boost::asio::any_io_executor executor_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer drained_;
    // Wake-ups between the receiving and the handling coroutines; each timer has one waiter.
    boost::asio::steady_timer handlerWake_;
    boost::asio::steady_timer receiverWake_;
    std::deque<std::string> requests_; // received, not yet handled
    std::size_t requestBytes_ = 0;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t droppedEvents_ = 0;
    bool writing_ = false;
    bool open_ = false;
};

} // namespace tamsk::link
