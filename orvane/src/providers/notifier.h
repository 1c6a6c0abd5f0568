#pragma once

#include "providers/cell_change.h"
#include "providers/value_node.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class ProviderContainer;

namespace provider_detail {
template <class N>
class NotifierNode;
} // namespace provider_detail

// The object behind a state cell: it holds the state (through its cell), gives the state the cell starts
// with when nothing overrides it, and carries the cell's operations. The container creates it on the cell's
// first use and drops it with the cell. A notifier of a keyed family may take its key in its constructor.
template <class T>
class Notifier
{
public:
    using State = T;

    Notifier() = default;
    virtual ~Notifier() = default;
    Notifier(const Notifier &) = delete;
    Notifier &operator=(const Notifier &) = delete;

    const T &state() const
    {
        return m_node->value();
    }

    // Replaces the state; watchers and listeners hear of it when `updateShouldNotify` says so.
    void setState(T next)
    {
        const bool changed = updateShouldNotify(m_node->value(), next);
        m_node->assign(std::move(next), changed);
    }

    virtual bool updateShouldNotify(const T &previous, const T &next) const
    {
        return cellValueChanged(previous, next);
    }

protected:
    // The state the cell starts with when no override gives one.
    virtual T build() = 0;

    // For operations that read other cells. Not available in the constructor.
    ProviderContainer &container() const
    {
        return m_node->graph.owner;
    }

private:
    template <class>
    friend class provider_detail::NotifierNode;

    provider_detail::ValueNode<T> *m_node = nullptr;
};

// The notifier of the application's state cells: `update(fn)` replaces the state with what `fn` makes of it.
// `fn` returns the new state, or a std::optional of it where "none" leaves the state as it is and tells nobody.
template <class T>
class AutoDisposeNotifierMixin : public Notifier<T>
{
public:
    template <class F>
    void update(F &&fn)
    {
        using Result = std::decay_t<std::invoke_result_t<F, const T &>>;
        if constexpr (std::is_same_v<Result, std::optional<T>> && !std::is_same_v<Result, T>) {
            std::optional<T> next = std::invoke(std::forward<F>(fn), this->state());
            if (next) {
                this->setState(std::move(*next));
            }
        } else {
            this->setState(std::invoke(std::forward<F>(fn), this->state()));
        }
    }
};

// The notifier of a plain state cell, whose only operations are assignment and `update`.
template <class T>
class StateNotifier final : public AutoDisposeNotifierMixin<T>
{
public:
    explicit StateNotifier(std::function<T()> build) : m_build(std::move(build)) {}

protected:
    T build() override
    {
        return m_build();
    }

private:
    std::function<T()> m_build;
};
