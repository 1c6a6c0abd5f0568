#pragma once

#include "providers/async_node.h"
#include "providers/override.h"
#include "providers/provider_base.h"

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>

// An asynchronous cell: its value is an AsyncValue<T> fed by a coroutine. The coroutine takes its Ref by
// value (it outlives the call) and must not capture anything that may go away while it waits.
//
//     inline const FutureProvider<QList<Script>> scriptsProvider{"scriptsProvider", Lifetime::autoDispose,
//         [](Ref ref) -> QCoro::Task<QList<Script>> { co_return co_await loadScripts(); }};
template <class T>
class FutureProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using Data = T;
    using Start = T;
    using Compute = std::function<QCoro::Task<T>(Ref)>;

    FutureProvider(const char *name, Lifetime lifetime, Compute compute)
        : ProviderBase(name, lifetime), m_compute(std::move(compute))
    {
    }

    // The cell holds `data` at once instead of running its producer.
    Override overrideWithValue(T data) const
    {
        return overrideStart(std::move(data));
    }

    std::shared_ptr<provider_detail::Node> createNode(provider_detail::Graph &graph, provider_detail::CellId id,
                                                      std::function<std::any()> start) const
    {
        return std::make_shared<provider_detail::AsyncNode<T>>(graph, std::move(id), toString(), lifetime(), m_compute,
                                                               std::move(start));
    }

private:
    Compute m_compute;
};
