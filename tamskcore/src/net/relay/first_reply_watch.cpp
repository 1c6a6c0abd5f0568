/*
 * Spawns a detached coroutine that checks a connection's traffic meter on a ticking timer and runs
 * a callback once upload has happened with no download since; it also formats the log line for
 * that silence. The watch keeps only a weak pointer, so it stops by itself when the registration
 * is gone.
 */
#include "net/relay/first_reply_watch.h"

#include <sstream>

namespace tamsk::net {

namespace {

constexpr int ticksPerTimeout = 4;

awaitable<void> watch(std::weak_ptr<ConnectionTracker::Registration> connection, Clock::duration timeout,
                      std::function<void()> onSilence)
{
    // Ticks rather than a timer per transfer: the relay moves bytes without telling anyone.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    int silentTicks = 0;
    for (;;) {
        // Each tick is a quarter of the timeout, e.g. 2 s for an 8 s timeout.
        timer.expires_after(timeout / ticksPerTimeout);
        auto [ec] = co_await timer.async_wait(asTuple);
        if (ec)
            co_return;
        auto registration = connection.lock();
        // Stop if the registration has been freed or no longer holds a connection.
        if (!registration || !*registration)
            co_return;
        const auto &meter = (*registration)->meter();
        if (meter.down() > 0)
            co_return;
        // Ticks are counted only once upload is seen, and the callback fires on the fifth. With 2
        // s ticks, that is 8 to 10 s after the request.
        if (meter.up() > 0 && ++silentTicks > ticksPerTimeout) {
            onSilence();
            co_return;
        }
    }
}

} // namespace

void watchFirstReply(asio::any_io_executor executor, std::weak_ptr<ConnectionTracker::Registration> connection,
                     Clock::duration timeout, std::function<void()> onSilence)
{
    asio::co_spawn(executor, watch(std::move(connection), timeout, std::move(onSilence)), asio::detached);
}

void reportSilence(const LogSink &log, const std::string &subject, const std::string &line, bool direct,
                   Clock::duration limit)
{
    if (!log)
        return;
    // Going through milliseconds keeps fractions, so 1500 ms prints as 1.5.
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count() / 1000.0;
    std::ostringstream text;
    text << subject << " via " << line << ": no reply within " << seconds << " s of the request";
    if (!direct)
        text << " (is the line's server answering?)";
    log(direct ? config::LogLevel::Info : config::LogLevel::Warning, text.str());
}

} // namespace tamsk::net
