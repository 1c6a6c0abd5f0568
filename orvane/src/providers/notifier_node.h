/*
 * Binds a notifier object to its cell: the constructor points the notifier at this node, so state,
 * setState and container reach it. A start value comes from the override function when one is
 * given, else from the notifier's build step. restart repeats that choice and judges change with
 * the notifier's updateShouldNotify.
 */
#pragma once

#include "providers/notifier.h"
#include "providers/value_node.h"

#include <any>
#include <functional>
#include <memory>

namespace provider_detail {

// A state cell: its notifier and the state the notifier holds.
template <class N>
class NotifierNode final : public ValueNode<typename N::State>
{
public:
    using T = typename N::State;

    NotifierNode(Graph &graph, CellId id, QString text, Lifetime lifetime, std::unique_ptr<N> notifier,
                 std::function<std::any()> start)
        : ValueNode<T>(graph, std::move(id), std::move(text), lifetime), m_notifier(std::move(notifier)),
          m_start(std::move(start))
    {
        // Until this line the notifier's m_node is null, which is why the notifier's own
        // constructor cannot read state or the container.
        base().m_node = this;
    }

    N &notifier()
    {
        return *m_notifier;
    }

    void initialize() override
    {
        this->setInitial(startValue());
    }

    bool restart() override
    {
        T next = startValue();
        const bool changed = base().updateShouldNotify(this->stored(), next);
        return this->store(std::move(next), changed);
    }

private:
    Notifier<T> &base()
    {
        return *m_notifier;
    }

    T startValue()
    {
        if (m_start) {
            // The override holds a type-erased value; std::any_cast throws std::bad_any_cast
            // unless it holds exactly T.
            return std::any_cast<T>(m_start());
        }
        return base().build();
    }

    std::unique_ptr<N> m_notifier;
    std::function<std::any()> m_start;
};

} // namespace provider_detail
