/*
 * Sleeps until the last recorded activity plus the idle span, then rechecks, and calls the
 * callback once nothing has moved for that long.
 */
#include "net/relay/idle_watch.h"

namespace tamsk::net {

awaitable<void> watchIdle(Activity &activity, Clock::duration idle, std::function<void()> onIdle)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_at(activity.last() + idle);
        auto [ec] = co_await timer.async_wait(asTuple);
        if (ec)
            co_return;
        // Bytes that moved during the wait push the deadline on, and the loop re-arms from it.
        if (Clock::now() - activity.last() >= idle) {
            onIdle();
            co_return;
        }
    }
}

} // namespace tamsk::net
