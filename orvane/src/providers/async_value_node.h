#pragma once

#include "providers/async_value.h"
#include "providers/cell_disposed_error.h"
#include "providers/subscription.h"
#include "providers/value_node.h"

#include <QTimer>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>

namespace provider_detail {

// A coroutine waiting for an asynchronous cell to complete.
struct Waiter
{
    std::coroutine_handle<> handle;
};

// Resumes its waiters on a later turn of the event loop, never in the middle of a pass or of a destructor.
class WaiterList
{
public:
    WaiterList() = default;
    WaiterList(const WaiterList &) = delete;
    WaiterList &operator=(const WaiterList &) = delete;
    ~WaiterList()
    {
        wakeAll();
    }

    void add(std::shared_ptr<Waiter> waiter)
    {
        m_waiters.push_back(std::move(waiter));
    }

    void wakeAll()
    {
        for (std::shared_ptr<Waiter> &waiter : m_waiters) {
            QTimer::singleShot(0, [waiter = std::move(waiter)] {
                if (waiter->handle) {
                    std::exchange(waiter->handle, {}).resume();
                }
            });
        }
        m_waiters.clear();
    }

private:
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

// The part of an asynchronous cell that waiting needs: its value and its waiters.
template <class T>
class AsyncValueNode : public ValueNode<AsyncValue<T>>
{
public:
    using ValueNode<AsyncValue<T>>::ValueNode;

    WaiterList waiters;
};

struct WaitForWake
{
    Waiter *waiter;

    bool await_ready() const noexcept
    {
        return false;
    }
    void await_suspend(std::coroutine_handle<> handle) noexcept
    {
        waiter->handle = handle;
    }
    void await_resume() const noexcept {}
};

// Waits until the cell is no longer loading and yields its data or throws its error. A result that a newer
// request replaced is never seen: while the cell loads again, the wait goes on. `keepAlive` holds an
// auto-disposed cell while nothing else does.
template <class T>
QCoro::Task<T> awaitData(std::weak_ptr<Node> weakNode, [[maybe_unused]] Subscription keepAlive)
{
    for (;;) {
        std::shared_ptr<Node> node = weakNode.lock();
        if (!node) {
            throw CellDisposedError("the awaited cell went away");
        }
        auto &cell = static_cast<AsyncValueNode<T> &>(*node);
        const AsyncValue<T> &value = cell.value();
        if (!value.isLoading()) {
            if (value.hasError()) {
                std::rethrow_exception(value.error());
            }
            co_return *value.value();
        }
        auto waiter = std::make_shared<Waiter>();
        cell.waiters.add(waiter);
        node.reset();
        // A named awaiter: GCC 12 may destroy a temporary in a co_await expression twice.
        WaitForWake wake{waiter.get()};
        co_await wake;
    }
}

} // namespace provider_detail
