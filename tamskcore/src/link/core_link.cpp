/*
 * Runs three coroutines on one executor over shared state. receiveRequests reads bytes, frames
 * them into lines and queues them. handleRequests takes queued lines one at a time and awaits the
 * caller's handler. writeQueued, started by enqueue when a complete line is queued and no writer
 * runs, sends queued output in gathered batches. They share the queues, byte counters and open_
 * without locks, and wake each other by cancelling timers that a sleeper has set never to expire.
 * Too many pending request bytes pause reading, and too much pending output pauses handling and
 * drops events.
 */
#include "link/core_link.h"

#include "common/diagnostics.h"
#include "common/text.h"
#include "framing/line_framer.h"
#include "link/messages.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <vector>

namespace tamsk::link {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// Ten attempts with a 200 ms pause after each give the application about two seconds to start
// listening.
constexpr int connectAttempts = 10;
constexpr auto connectRetryDelay = std::chrono::milliseconds(200);
// One write gathers at most this many queued lines or pieces (and whatever they weigh).
constexpr std::size_t linesPerWrite = 256;

// Waits until another coroutine cancels the timer.
asio::awaitable<void> sleepUntilWoken(asio::steady_timer &timer)
{
    // A timer set to the maximum time never fires by itself, so only cancel() ends the wait;
    // as_tuple turns the cancellation into a value instead of an exception.
    timer.expires_at(asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}
} // namespace

CoreLink::CoreLink(asio::any_io_executor executor)
    : executor_(executor), socket_(executor), drained_(executor), handlerWake_(executor), receiverWake_(executor)
{
}

asio::awaitable<void> CoreLink::connect(std::uint16_t port)
{
    const tcp::endpoint application(asio::ip::address_v4::loopback(), port);
    boost::system::error_code error;
    for (int attempt = 1; attempt <= connectAttempts; ++attempt) {
        // Each attempt starts again on a new socket.
        socket_ = tcp::socket(executor_);
        std::tie(error) = co_await socket_.async_connect(application, asio::as_tuple(asio::use_awaitable));
        if (!error) {
            socket_.set_option(tcp::no_delay(true), error);
            // Until this is set, enqueue drops whatever is sent.
            open_ = true;
            co_return;
        }
        asio::steady_timer pause(executor_, connectRetryDelay);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    // `error` holds the code of the last attempt.
    throw boost::system::system_error(error, "cannot connect to the application at 127.0.0.1:" + std::to_string(port));
}

asio::awaitable<void> CoreLink::readLines(std::function<asio::awaitable<void>(std::string)> onLine)
{
    // Handling runs beside the reading, so that the end of the link is seen while a request is handled.
    asio::co_spawn(executor_, handleRequests(std::move(onLine)), asio::detached);
    co_await receiveRequests();
    // Clearing the queue and waking the handler let handleRequests see open_ false and stop after
    // its current handler.
    open_ = false;
    requests_.clear();
    requestBytes_ = 0;
    handlerWake_.cancel();
}

asio::awaitable<void> CoreLink::receiveRequests()
{
    // The framer keeps a partial line across reads; a line over the limit goes to the second
    // callback and is dropped.
    framing::LineFramer framer(maxRequestLineBytes);
    std::array<char, 64 * 1024> buffer;
    while (open_) {
        // Reading pauses while over 1 MiB of requests waits; handleRequests cancels receiverWake_
        // after each line it takes, and the loop checks again because close and fail wake it too.
        while (requestBytes_ > maxPendingRequestBytes && open_)
            co_await sleepUntilWoken(receiverWake_);
        const auto [error, received] =
            co_await socket_.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (error)
            co_return;
        framer.feed(
            std::string_view(buffer.data(), received),
            [&](std::string_view line) {
                // White space around a request is no part of it, so CR LF ends one too; blank lines are skipped.
                if (const auto request = trimmed(line); !request.empty()) {
                    // Answered here rather than queued: the application hears from a live core also while a
                    // long request (a large profile's load) is being handled.
                    if (auto pong = pingReply(request)) {
                        sendLine(std::move(*pong));
                        return;
                    }
                    // The trimmed size is counted, the same size handleRequests subtracts when it
                    // takes the line.
                    requestBytes_ += request.size();
                    requests_.emplace_back(request);
                }
            },
            [&] {
                diagnostic("dropped a request line longer than the limit of " + std::to_string(maxRequestLineBytes) +
                           " bytes");
            });
        // Wakes the handler after every read, even one that queued nothing; a needless wake just
        // goes back to sleep.
        handlerWake_.cancel();
    }
}

asio::awaitable<void> CoreLink::handleRequests(std::function<asio::awaitable<void>(std::string)> onLine)
{
    while (open_) {
        // Handling pauses while over 4 MiB of output waits; writeQueued cancels handlerWake_ after
        // each batch, so the check runs again.
        if (requests_.empty() || queuedBytes_ > maxReplyBacklogBytes) {
            co_await sleepUntilWoken(handlerWake_);
            continue;
        }
        std::string line = std::move(requests_.front());
        requests_.pop_front();
        requestBytes_ -= line.size();
        receiverWake_.cancel();
        // The next line is not taken until this handler's awaitable finishes.
        auto handling = onLine(std::move(line));
        co_await std::move(handling);
    }
}

void CoreLink::sendLine(std::string line)
{
    enqueue(std::move(line), true);
}

// Nothing here yields, so every piece is queued before the writer can run, and only the last one
// starts it.
void CoreLink::sendLine(std::vector<std::string> pieces)
{
    for (std::size_t i = 0; i < pieces.size(); ++i)
        enqueue(std::move(pieces[i]), i + 1 == pieces.size());
}

void CoreLink::sendEventLine(std::string line)
{
    // Only events are dropped here; the count is reported once the writer empties the queue.
    if (queuedBytes_ > maxEventBacklogBytes) {
        if (droppedEvents_++ == 0)
            diagnostic("the application reads too slowly: dropping events until it catches up");
        return;
    }
    enqueue(std::move(line), true);
}

void CoreLink::enqueue(std::string piece, bool endsLine)
{
    if (!open_)
        return;
    if (endsLine)
        piece.push_back('\n');
    queuedBytes_ += piece.size();
    queue_.push_back(std::move(piece));
    // A piece that does not end a line never starts a writer.
    if (endsLine && !writing_) {
        writing_ = true;
        asio::co_spawn(executor_, writeQueued(), asio::detached);
    }
}

asio::awaitable<void> CoreLink::writeQueued()
{
    while (!queue_.empty() && open_) {
        // The queued lines and pieces go out together, gathered rather than copied into one piece.
        std::vector<std::string> batch;
        std::size_t batchBytes = 0;
        // A batch takes at most 256 entries, however large each one is.
        while (!queue_.empty() && batch.size() < linesPerWrite) {
            batchBytes += queue_.front().size();
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(batch.size());
        for (const auto &line : batch)
            buffers.push_back(asio::buffer(line));
        const auto [error, written] = co_await asio::async_write(socket_, buffers, asio::as_tuple(asio::use_awaitable));
        // The bytes are subtracted only after the write, so handling stays paused while they are
        // still unsent.
        queuedBytes_ -= std::min(queuedBytes_, batchBytes);
        handlerWake_.cancel();
        if (error) {
            diagnostic("writing to the application failed: " + error.message());
            // fail empties the queue and clears open_, which ends the loop.
            fail();
        }
    }
    if (droppedEvents_ > 0) {
        diagnostic("dropped " + counted(droppedEvents_, "event", "events") + " while the application was not reading");
        droppedEvents_ = 0;
    }
    // Clearing writing_ lets the next complete line start a new writer, and cancelling drained_
    // wakes a waiting flush.
    writing_ = false;
    drained_.cancel();
}

// The link is unusable: nothing more is written, and the reading ends at once.
void CoreLink::fail()
{
    open_ = false;
    queue_.clear();
    queuedBytes_ = 0;
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    handlerWake_.cancel();
    receiverWake_.cancel();
}

asio::awaitable<void> CoreLink::flush(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each wait ends at the deadline at the latest, or earlier when writeQueued finishes or close
    // cancels drained_.
    while (writing_ && open_ && std::chrono::steady_clock::now() < deadline) {
        drained_.expires_at(deadline);
        co_await drained_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

void CoreLink::close()
{
    open_ = false;
    boost::system::error_code ignored;
    // Shutting down and closing end the pending read; cancelling all three timers wakes every
    // sleeping coroutine, so each sees open_ false.
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    drained_.cancel();
    handlerWake_.cancel();
    receiverWake_.cancel();
}

} // namespace tamsk::link
