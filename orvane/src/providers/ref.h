#pragma once

#include "providers/async_value_node.h"
#include "providers/node_access.h"
#include "providers/selection.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class ProviderContainer;

namespace provider_detail {

struct RefState
{
    enum class Mode
    {
        // The synchronous part of a computation: watched cells are collected and become the cell's
        // dependencies when it ends.
        collecting,
        // An asynchronous computation after its first wait: each watched cell becomes a dependency at once.
        live,
        // The computation is over or was replaced by a newer one.
        closed,
    };

    explicit RefState(Node &self) : graph(&self.graph), self(&self), selfText(self.text) {}

    // Both only valid while the mode is not closed.
    Graph *graph;
    Node *self;
    QString selfText;
    Mode mode = Mode::collecting;
    std::vector<Edge> edges;
};

} // namespace provider_detail

// What a derived or asynchronous cell's computation receives: it reads other cells, and watches them so
// that it is computed again when they change. A synchronous computation gets it for its own duration; an
// asynchronous one keeps it until a newer computation replaces it, and what it watches before and after a
// wait counts alike. Using it afterwards throws CellDisposedError.
class Ref
{
public:
    explicit Ref(std::shared_ptr<provider_detail::RefState> state) : m_state(std::move(state)) {}

    // The value, recomputing this cell whenever it changes.
    template <class P>
    typename P::Value watch(const P &provider) const
    {
        auto &source = provider_detail::nodeFor(graph(), provider);
        prepare(source);
        attach(source, {});
        return source.value();
    }

    // A part of the value, recomputing this cell only when that part changes.
    template <class P, class F>
    typename Selection<P, F>::Value watch(const Selection<P, F> &selection) const
    {
        auto &source = provider_detail::nodeFor(graph(), selection.provider);
        prepare(source);
        auto selected = selection.apply(source.value());
        attach(source, [node = &source, selector = selection.selector, last = selected] {
            return cellValueChanged(last, std::invoke(selector, node->value()));
        });
        return selected;
    }

    // The value, without watching it.
    template <class P>
    typename P::Value read(const P &provider) const
    {
        auto &source = provider_detail::nodeFor(graph(), provider);
        prepare(source);
        return source.value();
    }

    // Watches an asynchronous cell and waits for its next completed value (its data, or its error thrown).
    template <class P>
    QCoro::Task<typename P::Data> future(const P &provider) const
    {
        auto &source = provider_detail::nodeFor(graph(), provider);
        prepare(source);
        attach(source, {});
        return provider_detail::awaitData<typename P::Data>(source.weak_from_this(), Subscription());
    }

    ProviderContainer &container() const;
    // False once the computation is over or replaced.
    bool isActive() const;

private:
    provider_detail::Graph &graph() const;
    void prepare(provider_detail::Node &source) const;
    void attach(provider_detail::Node &source, std::function<bool()> selectionChanged) const;

    std::shared_ptr<provider_detail::RefState> m_state;
};
