#pragma once

#include "providers/async_value_node.h"
#include "providers/ref.h"

#include <qcoro/qcorotask.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>

namespace provider_detail {

// An asynchronous cell. Each computation is a run: the cell turns loading (keeping its last data), the
// producer starts, and its result becomes the cell's value only if no newer run has started meanwhile, so
// the latest request wins. A result that arrives while the container is busy is applied right after.
template <class T>
class AsyncNode final : public AsyncValueNode<T>
{
public:
    using Compute = std::function<QCoro::Task<T>(Ref)>;

    AsyncNode(Graph &graph, CellId id, QString text, Lifetime lifetime, Compute compute,
              std::function<std::any()> start)
        : AsyncValueNode<T>(graph, std::move(id), std::move(text), lifetime), m_compute(std::move(compute)),
          m_start(std::move(start))
    {
    }

    ~AsyncNode() override
    {
        closeRun();
    }

    void initialize() override
    {
        if (m_start) {
            this->setInitial(AsyncValue<T>::data(std::any_cast<T>(m_start())));
            return;
        }
        this->setInitial(AsyncValue<T>::loading());
        startRun();
    }

    bool recompute() override
    {
        AsyncValue<T> next = this->stored().asLoading();
        const bool changed = cellValueChanged(this->stored(), next);
        this->store(std::move(next), changed);
        startRun();
        return changed;
    }

    bool restart() override
    {
        if (!m_start) {
            return recompute();
        }
        AsyncValue<T> next = AsyncValue<T>::data(std::any_cast<T>(m_start()));
        const bool changed = cellValueChanged(this->stored(), next);
        return this->store(std::move(next), changed);
    }

private:
    void closeRun()
    {
        if (m_ref) {
            m_ref->mode = RefState::Mode::closed;
            m_ref.reset();
        }
    }

    void startRun()
    {
        closeRun();
        const std::uint64_t run = ++m_run;
        m_ref = std::make_shared<RefState>(*this);
        QCoro::Task<T> task;
        std::exception_ptr failure;
        try {
            task = m_compute(Ref(m_ref));
        } catch (...) {
            failure = std::current_exception();
        }
        // The synchronous part is over: what it watched are the dependencies; later watches add to them.
        this->graph.commitDependencies(*this, std::move(m_ref->edges));
        m_ref->edges.clear();
        m_ref->mode = RefState::Mode::live;
        if (failure) {
            finish(run, std::nullopt, failure);
            return;
        }
        drive(std::move(task), std::static_pointer_cast<AsyncNode>(this->shared_from_this()), run);
    }

    static QCoro::Task<void> drive(QCoro::Task<T> task, std::weak_ptr<AsyncNode> weakNode, std::uint64_t run)
    {
        std::optional<T> data;
        std::exception_ptr error;
        try {
            data.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        if (const std::shared_ptr<AsyncNode> node = weakNode.lock()) {
            node->finish(run, std::move(data), error);
        }
    }

    void finish(std::uint64_t run, std::optional<T> data, std::exception_ptr error)
    {
        std::weak_ptr<AsyncNode> weakNode = std::static_pointer_cast<AsyncNode>(this->shared_from_this());
        this->graph.runWhenIdle([weakNode, run, data = std::move(data), error] {
            const std::shared_ptr<AsyncNode> node = weakNode.lock();
            if (!node || node->m_run != run) {
                return; // the cell went away, or a newer request replaced this one
            }
            node->waiters.wakeAll(); // they resume on a later turn and find the new value
            AsyncValue<T> next = data ? AsyncValue<T>::data(*data) : node->stored().withError(error);
            const bool changed = cellValueChanged(node->stored(), next);
            node->assign(std::move(next), changed);
        });
    }

    Compute m_compute;
    std::function<std::any()> m_start;
    std::uint64_t m_run = 0;
    std::shared_ptr<RefState> m_ref;
};

} // namespace provider_detail
