#pragma once

#include "providers/async_node.h"
#include "providers/derived_node.h"
#include "providers/notifier_node.h"
#include "providers/override.h"
#include "providers/provider_base.h"

#include <QHash>

#include <any>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

// One member of a keyed family: the provider object that `family(key)` gives. Members of one family with
// equal keys are equal, hash alike and reach the same cell; each key has its own value and disposal.
template <class F>
class FamilyMember : public F::MemberTypes
{
public:
    using Family = F;
    using Key = typename F::Key;
    using Value = typename F::Value;
    using Start = typename F::Start;

    FamilyMember(const F &family, Key key) : m_family(&family), m_key(std::move(key)) {}

    const F &family() const
    {
        return *m_family;
    }
    const Key &key() const
    {
        return m_key;
    }

    // "loadingProvider(proxies)".
    QString toString() const
    {
        return m_family->name() + QLatin1Char('(') + provider_detail::keyText(m_key) + QLatin1Char(')');
    }

    // This member starts with `start` instead of its family's start step.
    Override overrideWithValue(Start start) const
    {
        return provider_detail::OverrideAccess::make(cellId(), false, toString(),
                                                     [start](const auto *) { return std::any(start); });
    }

    provider_detail::CellId cellId() const
    {
        return {m_family->ownerKey(), std::make_shared<provider_detail::TypedFamilyKey<Key>>(m_key)};
    }

    std::shared_ptr<provider_detail::Node> createNode(provider_detail::Graph &graph, provider_detail::CellId id,
                                                      std::function<std::any()> start) const
    {
        return m_family->createNodeFor(graph, std::move(id), toString(), std::move(start), m_key);
    }

    bool operator==(const FamilyMember &other) const
    {
        return m_family == other.m_family && m_key == other.m_key;
    }

private:
    const F *m_family;
    Key m_key;
};

template <class F>
std::size_t qHash(const FamilyMember<F> &member, std::size_t seed = 0)
{
    return provider_detail::combineHash(seed ^ std::hash<const void *>{}(member.family().ownerKey()),
                                        provider_detail::keyHash(member.key()));
}

template <class F>
struct std::hash<FamilyMember<F>>
{
    std::size_t operator()(const FamilyMember<F> &member) const
    {
        return qHash(member);
    }
};

namespace provider_detail {

// What the four kinds of family share: calling with a key, and overriding every member at once.
template <class Derived, class K, class V, class S>
class FamilyBase : public ProviderBase
{
public:
    using Key = K;
    using Value = V;
    using Start = S;

    using ProviderBase::ProviderBase;

    FamilyMember<Derived> operator()(K key) const
    {
        return {static_cast<const Derived &>(*this), std::move(key)};
    }

    // A family keyed by a tuple can be called with its parts: `getDelayProvider(name, url)`.
    template <class... Parts>
    requires(sizeof...(Parts) > 1 && std::is_constructible_v<K, Parts...>) FamilyMember<Derived>
    operator()(Parts &&...parts) const
    {
        return (*this)(K(std::forward<Parts>(parts)...));
    }

    // Every member starts with what `start` gives for its key instead of the family's start step.
    Override overrideWith(std::function<S(const K &)> start) const
    {
        return OverrideAccess::make(cellId(), true, toString(), [start = std::move(start)](const FamilyKey *key) {
            return std::any(start(static_cast<const TypedFamilyKey<K> &>(*key).value));
        });
    }
};

} // namespace provider_detail

// A family of state cells with notifier class N; N may take the key in its constructor.
//
//     inline const NotifierFamily<Loading, LoadingTag> loadingProvider{"loadingProvider", Lifetime::keepAlive};
template <class N, class K>
class NotifierFamily : public provider_detail::FamilyBase<NotifierFamily<N, K>, K, typename N::State, typename N::State>
{
public:
    struct MemberTypes
    {
        using NotifierType = N;
    };
    using NotifierType = N;

    using provider_detail::FamilyBase<NotifierFamily, K, typename N::State, typename N::State>::FamilyBase;

    std::shared_ptr<provider_detail::Node> createNodeFor(provider_detail::Graph &graph, provider_detail::CellId id,
                                                         QString text, std::function<std::any()> start,
                                                         const K &key) const
    {
        return std::make_shared<provider_detail::NotifierNode<N>>(
            graph, std::move(id), std::move(text), this->lifetime(), makeNotifier(key), std::move(start));
    }

private:
    std::unique_ptr<N> makeNotifier(const K &key) const
    {
        if constexpr (std::is_constructible_v<N, const K &>) {
            return std::make_unique<N>(key);
        } else {
            return std::make_unique<N>();
        }
    }
};

// A family of plain state cells; `build` gives each key's own start value.
template <class T, class K>
class StateFamily : public provider_detail::FamilyBase<StateFamily<T, K>, K, T, T>
{
public:
    struct MemberTypes
    {
        using NotifierType = StateNotifier<T>;
    };
    using NotifierType = StateNotifier<T>;

    StateFamily(const char *name, Lifetime lifetime, std::function<T(const K &)> build)
        : provider_detail::FamilyBase<StateFamily, K, T, T>(name, lifetime), m_build(std::move(build))
    {
    }

    std::shared_ptr<provider_detail::Node> createNodeFor(provider_detail::Graph &graph, provider_detail::CellId id,
                                                         QString text, std::function<std::any()> start,
                                                         const K &key) const
    {
        auto notifier = std::make_unique<StateNotifier<T>>([build = m_build, key] { return build(key); });
        return std::make_shared<provider_detail::NotifierNode<StateNotifier<T>>>(
            graph, std::move(id), std::move(text), this->lifetime(), std::move(notifier), std::move(start));
    }

private:
    std::function<T(const K &)> m_build;
};

// A family of derived cells; the computation receives the key.
template <class T, class K>
class ProviderFamily : public provider_detail::FamilyBase<ProviderFamily<T, K>, K, T, T>
{
public:
    struct MemberTypes
    {
    };

    ProviderFamily(const char *name, Lifetime lifetime, std::function<T(Ref &, const K &)> compute)
        : provider_detail::FamilyBase<ProviderFamily, K, T, T>(name, lifetime), m_compute(std::move(compute))
    {
    }

    std::shared_ptr<provider_detail::Node> createNodeFor(provider_detail::Graph &graph, provider_detail::CellId id,
                                                         QString text, std::function<std::any()> start,
                                                         const K &key) const
    {
        return std::make_shared<provider_detail::DerivedNode<T>>(
            graph, std::move(id), std::move(text), this->lifetime(),
            [compute = m_compute, key](Ref &ref) { return compute(ref, key); }, std::move(start));
    }

private:
    std::function<T(Ref &, const K &)> m_compute;
};

// A family of asynchronous cells. The coroutine takes its Ref and its key by value: both must outlive the
// call, which ends at the coroutine's first wait.
template <class T, class K>
class FutureProviderFamily : public provider_detail::FamilyBase<FutureProviderFamily<T, K>, K, AsyncValue<T>, T>
{
public:
    struct MemberTypes
    {
        using Data = T;
    };
    using Data = T;

    FutureProviderFamily(const char *name, Lifetime lifetime, std::function<QCoro::Task<T>(Ref, K)> compute)
        : provider_detail::FamilyBase<FutureProviderFamily, K, AsyncValue<T>, T>(name, lifetime),
          m_compute(std::move(compute))
    {
    }

    std::shared_ptr<provider_detail::Node> createNodeFor(provider_detail::Graph &graph, provider_detail::CellId id,
                                                         QString text, std::function<std::any()> start,
                                                         const K &key) const
    {
        return std::make_shared<provider_detail::AsyncNode<T>>(
            graph, std::move(id), std::move(text), this->lifetime(),
            [compute = m_compute, key](Ref ref) { return compute(std::move(ref), key); }, std::move(start));
    }

private:
    std::function<QCoro::Task<T>(Ref, K)> m_compute;
};
