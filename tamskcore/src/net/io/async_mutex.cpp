/*
 * Implements the coroutine lock as a FIFO of waiters, each parked on a timer that never expires
 * and is woken by cancelling it.
 */
#include "net/io/async_mutex.h"

#include <algorithm>

namespace tamsk::net {

awaitable<AsyncMutex::Guard> AsyncMutex::lock()
{
    if (!locked_) {
        locked_ = true;
        co_return Guard(*this);
    }
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    waiters_.push_back(waiter);
    co_await waiter->timer.async_wait(asTuple);
    // A wake without a grant means the wait itself was cancelled, so the waiter leaves the queue
    // and unlock never hands it the lock.
    if (!waiter->granted) {
        waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
        throw system_error(asio::error::operation_aborted);
    }
    co_return Guard(*this);
}

void AsyncMutex::unlock()
{
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    auto next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;
    next->timer.cancel();
}

} // namespace tamsk::net
