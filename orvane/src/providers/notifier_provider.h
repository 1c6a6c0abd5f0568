#pragma once

#include "providers/notifier.h"
#include "providers/notifier_node.h"
#include "providers/override.h"
#include "providers/provider_base.h"

#include <any>
#include <functional>
#include <memory>

// A state cell whose notifier is of class N:
//
//     class PatchKelvoConfig final : public AutoDisposeNotifierMixin<KelvoConfig> {
//     protected:
//         KelvoConfig build() override { return KelvoConfig(); }
//     };
//     inline const NotifierProvider<PatchKelvoConfig> patchKelvoConfigProvider{"patchKelvoConfigProvider",
//                                                                              Lifetime::autoDispose};
template <class N>
class NotifierProvider : public ProviderBase
{
public:
    using Value = typename N::State;
    using Start = Value;
    using NotifierType = N;
    using Factory = std::function<std::unique_ptr<N>()>;

    NotifierProvider(
        const char *name, Lifetime lifetime, Factory factory = [] { return std::make_unique<N>(); })
        : ProviderBase(name, lifetime), m_factory(std::move(factory))
    {
    }

    // The cell starts with `start` instead of its notifier's build step.
    Override overrideWithValue(Value start) const
    {
        return overrideStart(std::move(start));
    }

    std::shared_ptr<provider_detail::Node> createNode(provider_detail::Graph &graph, provider_detail::CellId id,
                                                      std::function<std::any()> start) const
    {
        return std::make_shared<provider_detail::NotifierNode<N>>(graph, std::move(id), toString(), lifetime(),
                                                                  m_factory(), std::move(start));
    }

private:
    Factory m_factory;
};

// A state cell with no operations beyond assignment and `update`; `build` gives its own start value.
//
//     inline const StateProvider<bool> initProvider{"initProvider", Lifetime::keepAlive, [] { return false; }};
template <class T>
class StateProvider : public NotifierProvider<StateNotifier<T>>
{
public:
    StateProvider(const char *name, Lifetime lifetime, std::function<T()> build)
        : NotifierProvider<StateNotifier<T>>(
              name, lifetime, [build = std::move(build)] { return std::make_unique<StateNotifier<T>>(build); })
    {
    }
};
