#pragma once

#include "providers/ref.h"
#include "providers/value_node.h"

#include <any>
#include <functional>
#include <memory>

namespace provider_detail {

// Runs a computation with a fresh reference that collects what it watches, and makes that the cell's
// dependencies when the computation succeeds. The reference is closed in any case.
template <class Compute>
auto computeWatching(Node &node, Compute &&compute)
{
    auto state = std::make_shared<RefState>(node);
    struct Close
    {
        RefState &state;
        ~Close()
        {
            state.mode = RefState::Mode::closed;
        }
    } close{*state};
    Ref ref(state);
    auto result = compute(ref);
    node.graph.commitDependencies(node, std::move(state->edges));
    return result;
}

// A derived cell: a value computed from other cells, computed again when one of them changes.
template <class T>
class DerivedNode final : public ValueNode<T>
{
public:
    using Compute = std::function<T(Ref &)>;

    DerivedNode(Graph &graph, CellId id, QString text, Lifetime lifetime, Compute compute,
                std::function<std::any()> start)
        : ValueNode<T>(graph, std::move(id), std::move(text), lifetime), m_compute(std::move(compute)),
          m_start(std::move(start))
    {
    }

    void initialize() override
    {
        this->setInitial(m_start ? std::any_cast<T>(m_start()) : evaluate());
    }

    bool recompute() override
    {
        T next = evaluate();
        const bool changed = cellValueChanged(this->stored(), next);
        return this->store(std::move(next), changed);
    }

    bool restart() override
    {
        if (!m_start) {
            return recompute();
        }
        T next = std::any_cast<T>(m_start());
        const bool changed = cellValueChanged(this->stored(), next);
        return this->store(std::move(next), changed);
    }

private:
    T evaluate()
    {
        return computeWatching(*this, [this](Ref &ref) { return m_compute(ref); });
    }

    Compute m_compute;
    std::function<std::any()> m_start;
};

} // namespace provider_detail
