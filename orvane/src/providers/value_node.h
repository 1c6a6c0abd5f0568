#pragma once

#include "providers/graph.h"
#include "providers/node.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace provider_detail {

// A cell holding a value of type T, with the listeners of that value.
template <class T>
class ValueNode : public Node
{
public:
    using Node::Node;
    using Callback = std::function<void(const std::optional<T> &previous, const T &next)>;

    struct Listener final : ListenerBase
    {
        explicit Listener(Callback callback) : callback(std::move(callback)) {}
        Callback callback;
    };

    const T &value() const
    {
        if (computing || !m_value) {
            throw std::logic_error("cycle: " + text.toStdString() + " is read while it computes");
        }
        return *m_value;
    }

    // The value as stored, for the cell's own code, which may run while the cell computes.
    const T &stored() const
    {
        return *m_value;
    }

    // The value a new cell starts with; nobody hears of it.
    void setInitial(T value)
    {
        m_value = std::move(value);
    }

    // Stores the value computed in a pass and, when it counts as changed, queues the calls of the listeners
    // subscribed now. Returns `changed`.
    bool store(T next, bool changed)
    {
        std::optional<T> previous = std::exchange(m_value, std::optional<T>(std::move(next)));
        if (changed && !listeners.empty()) {
            graph.queueNotification(
                [graph = &graph, listeners = listeners, previous = std::move(previous), next = *m_value] {
                    for (const std::shared_ptr<ListenerBase> &listener : listeners) {
                        if (!listener->active) {
                            continue;
                        }
                        try {
                            static_cast<Listener &>(*listener).callback(previous, next);
                        } catch (...) {
                            graph->recordError(std::current_exception());
                        }
                    }
                });
        }
        return changed;
    }

    // Stores a value given from outside a pass (a notifier's assignment, an asynchronous result) and passes
    // a change on to the dependants and listeners.
    void assign(T next, bool changed)
    {
        graph.requireWritable(*this);
        if (store(std::move(next), changed)) {
            graph.propagateFrom(*this);
        }
    }

    std::shared_ptr<Listener> addListener(Callback callback)
    {
        auto listener = std::make_shared<Listener>(std::move(callback));
        listeners.push_back(listener);
        return listener;
    }

private:
    std::optional<T> m_value;
};

} // namespace provider_detail
