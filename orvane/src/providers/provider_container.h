#pragma once

#include "providers/async_value_node.h"
#include "providers/graph.h"
#include "providers/node_access.h"
#include "providers/notifier_node.h"
#include "providers/override.h"
#include "providers/selection.h"
#include "providers/subscription.h"

#include <qcoro/qcorotask.h>

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

enum class FireImmediately
{
    no,
    yes
};

// The one container of the application's live state. It holds the cells of the providers it is asked for,
// creating each on first use (its start step: an override's value, else its own build or computation), and
// keeps them until the container goes away or, for auto-disposed cells, until nothing watches or listens to
// them. User-interface thread only.
//
//     ProviderContainer container(buildConfigOverrides(config));
//     container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &c) { return c.copyWith(...); });
//     Subscription sub = container.listen(configProvider,
//         [](const std::optional<Config> &previous, const Config &next) { ... });
class ProviderContainer
{
public:
    explicit ProviderContainer(const std::vector<Override> &overrides = {}) : m_graph(*this, overrides) {}
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    // The current value; creates the cell when needed but does not keep an auto-disposed one.
    template <class P>
    typename P::Value read(const P &provider)
    {
        return provider_detail::currentValue(provider_detail::nodeFor(m_graph, provider));
    }

    template <class P, class F>
    typename Selection<P, F>::Value read(const Selection<P, F> &selection)
    {
        return selection.apply(read(selection.provider));
    }

    // The notifier of a state cell, for its operations. Call operations right away; do not keep the
    // reference, the notifier goes with its cell.
    template <class P>
    typename P::NotifierType &notifier(const P &provider)
    {
        auto &node = provider_detail::nodeFor(m_graph, provider);
        return static_cast<provider_detail::NotifierNode<typename P::NotifierType> &>(node).notifier();
    }

    // Calls `callback(previous, next)` after every notified change, or `callback(next)` when it takes one
    // argument. With FireImmediately::yes it is also called at once with the current value (and no previous).
    // The returned subscription keeps the cell alive until it closes.
    template <class P, class F>
    Subscription listen(const P &provider, F &&callback, FireImmediately fire = FireImmediately::no)
    {
        using T = typename P::Value;
        auto &node = provider_detail::nodeFor(m_graph, provider);
        typename provider_detail::ValueNode<T>::Callback call;
        if constexpr (std::is_invocable_v<F, const std::optional<T> &, const T &>) {
            call = std::forward<F>(callback);
        } else {
            call = [callback = std::forward<F>(callback)](const std::optional<T> &, const T &next) { callback(next); };
        }
        const auto listener = node.addListener(call);
        Subscription subscription(node.weak_from_this(), listener);
        if (fire == FireImmediately::yes) {
            call(std::nullopt, provider_detail::currentValue(node));
        }
        return subscription;
    }

    // Listens to a part of a cell: called only when the selected part changes.
    template <class P, class S, class F>
    Subscription listen(const Selection<P, S> &selection, F &&callback, FireImmediately fire = FireImmediately::no)
    {
        using V = typename Selection<P, S>::Value;
        using Callback = std::function<void(const std::optional<V> &, const V &)>;
        Callback call;
        if constexpr (std::is_invocable_v<F, const std::optional<V> &, const V &>) {
            call = std::forward<F>(callback);
        } else {
            call = [callback = std::forward<F>(callback)](const std::optional<V> &, const V &next) { callback(next); };
        }
        auto last = std::make_shared<V>(read(selection));
        Subscription subscription = listen(selection.provider, [selector = selection.selector, last,
                                                                call](const auto &, const typename P::Value &value) {
            V next = std::invoke(selector, value);
            if (!cellValueChanged(*last, next)) {
                return;
            }
            std::optional<V> previous = std::exchange(*last, next);
            call(previous, next);
        });
        if (fire == FireImmediately::yes) {
            call(std::nullopt, *last);
        }
        return subscription;
    }

    // Waits for the next completed value of an asynchronous cell: its data, or its error thrown. A request
    // replaced by a newer one is never the answer. The cell stays alive while the wait lasts.
    template <class P>
    QCoro::Task<typename P::Data> future(const P &provider)
    {
        auto &node = provider_detail::nodeFor(m_graph, provider);
        Subscription keepAlive = listen(provider, [](const typename P::Value &) {});
        return provider_detail::awaitData<typename P::Data>(node.weak_from_this(), std::move(keepAlive));
    }

    // Whether the cell exists in this container now.
    template <class P>
    bool exists(const P &provider) const
    {
        return m_graph.find(provider.cellId()) != nullptr;
    }

    // Runs the cell's start step again: a state cell returns to its start value, a derived or asynchronous
    // cell computes again. Nothing happens to a cell that does not exist.
    template <class P>
    void invalidate(const P &provider)
    {
        if (provider_detail::Node *node = m_graph.find(provider.cellId())) {
            m_graph.invalidate(*node);
        }
    }

    // Drops now the auto-disposed cells that nothing uses; otherwise that happens on the next turn of the
    // event loop.
    void disposeUnused()
    {
        m_graph.disposeUnused();
    }

private:
    provider_detail::Graph m_graph;
};
