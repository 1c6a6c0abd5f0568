#pragma once

#include "providers/derived_node.h"
#include "providers/override.h"
#include "providers/provider_base.h"

#include <any>
#include <functional>
#include <memory>

// A derived cell: a read-only value computed from the cells its computation watches, computed again when
// they change, and passed on only when the result changes by the cell change rule.
//
//     inline const Provider<bool> isStartProvider{"isStartProvider", Lifetime::autoDispose, [](Ref &ref) {
//         return ref.watch(select(runTimeProvider, [](const std::optional<qint64> &t) { return t.has_value(); }));
//     }};
template <class T>
class Provider : public ProviderBase
{
public:
    using Value = T;
    using Start = T;
    using Compute = std::function<T(Ref &)>;

    Provider(const char *name, Lifetime lifetime, Compute compute)
        : ProviderBase(name, lifetime), m_compute(std::move(compute))
    {
    }

    // The cell holds `value` instead of computing.
    Override overrideWithValue(T value) const
    {
        return overrideStart(std::move(value));
    }

    std::shared_ptr<provider_detail::Node> createNode(provider_detail::Graph &graph, provider_detail::CellId id,
                                                      std::function<std::any()> start) const
    {
        return std::make_shared<provider_detail::DerivedNode<T>>(graph, std::move(id), toString(), lifetime(),
                                                                 m_compute, std::move(start));
    }

private:
    Compute m_compute;
};
