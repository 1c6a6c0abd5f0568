#pragma once

#include "providers/async_value_node.h"
#include "providers/family.h"
#include "providers/override.h"
#include "providers/provider_base.h"

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Keeps a feed of a stream cell running while the cell holds it; dropping it stops the feed.
class StreamFeed
{
public:
    StreamFeed() = default;
    template <class Handle>
    explicit StreamFeed(Handle handle) : m_handle(std::make_shared<Handle>(std::move(handle)))
    {
    }

private:
    std::shared_ptr<void> m_handle;
};

// Where a feed puts its results: each list (or error) becomes the cell's value. Calls after the cell was dropped
// or restarted are ignored. User-interface thread only.
template <class T>
class StreamSink
{
public:
    explicit StreamSink(std::function<void(std::optional<T>, std::exception_ptr)> deliver)
        : m_deliver(std::move(deliver))
    {
    }

    void add(const T &data) const
    {
        m_deliver(data, nullptr);
    }
    void addError(std::exception_ptr error) const
    {
        m_deliver(std::nullopt, std::move(error));
    }

private:
    std::function<void(std::optional<T>, std::exception_ptr)> m_deliver;
};

namespace provider_detail {

// An asynchronous cell fed by a stream: loading until the first result, then data or an error (keeping the last
// data) with every result the feed delivers. Waiting for its future yields the current data once there is one.
template <class T>
class StreamNode final : public AsyncValueNode<T>
{
public:
    using Feed = std::function<StreamFeed(StreamSink<T>)>;
    using NotifyRule = std::function<bool(const AsyncValue<T> &previous, const AsyncValue<T> &next)>;

    StreamNode(Graph &graph, CellId id, QString text, Lifetime lifetime, Feed feed, NotifyRule rule,
               std::function<std::any()> start)
        : AsyncValueNode<T>(graph, std::move(id), std::move(text), lifetime), m_feed(std::move(feed)),
          m_rule(std::move(rule)), m_start(std::move(start))
    {
    }

    void initialize() override
    {
        if (m_start) {
            this->setInitial(AsyncValue<T>::data(std::any_cast<T>(m_start())));
            return;
        }
        this->setInitial(AsyncValue<T>::loading());
        startFeed();
    }

    // Invalidation: an overridden cell returns to its start value; any other starts its feed afresh, loading
    // with its last data until the new feed delivers.
    bool restart() override
    {
        AsyncValue<T> next = m_start ? AsyncValue<T>::data(std::any_cast<T>(m_start())) : this->stored().asLoading();
        const bool changed = shouldNotify(this->stored(), next);
        this->store(std::move(next), changed);
        if (!m_start) {
            startFeed();
        }
        return changed;
    }

private:
    bool shouldNotify(const AsyncValue<T> &previous, const AsyncValue<T> &next) const
    {
        return m_rule ? m_rule(previous, next) : cellValueChanged(previous, next);
    }

    void startFeed()
    {
        m_running = StreamFeed();
        const std::uint64_t run = ++m_run;
        std::weak_ptr<StreamNode> weakNode = std::static_pointer_cast<StreamNode>(this->shared_from_this());
        StreamSink<T> sink([weakNode, run](std::optional<T> data, std::exception_ptr error) {
            if (const std::shared_ptr<StreamNode> node = weakNode.lock()) {
                node->deliver(run, std::move(data), std::move(error));
            }
        });
        m_running = m_feed(std::move(sink));
    }

    void deliver(std::uint64_t run, std::optional<T> data, std::exception_ptr error)
    {
        std::weak_ptr<StreamNode> weakNode = std::static_pointer_cast<StreamNode>(this->shared_from_this());
        this->graph.runWhenIdle([weakNode, run, data = std::move(data), error] {
            const std::shared_ptr<StreamNode> node = weakNode.lock();
            if (!node || node->m_run != run) {
                return; // the cell went away, or a newer feed replaced this one
            }
            node->waiters.wakeAll();
            AsyncValue<T> next = data ? AsyncValue<T>::data(*data) : node->stored().withError(error);
            const bool changed = node->shouldNotify(node->stored(), next);
            node->assign(std::move(next), changed);
        });
    }

    Feed m_feed;
    NotifyRule m_rule;
    std::function<std::any()> m_start;
    std::uint64_t m_run = 0;
    StreamFeed m_running;
};

} // namespace provider_detail

// A cell that follows a stream of results, such as a watched database query. Its value is an AsyncValue<T>;
// `ref.future(...)` and `container.future(...)` wait for its data. The optional rule decides which changes its
// watchers and listeners hear of (by default the cell change rule).
//
//     inline const StreamProvider<QList<Profile>> profilesStreamProvider{"profilesStreamProvider",
//         Lifetime::autoDispose, [](StreamSink<QList<Profile>> sink) { return StreamFeed(watchProfiles(sink)); }};
template <class T>
class StreamProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using Data = T;
    using Start = T;
    using Feed = typename provider_detail::StreamNode<T>::Feed;
    using NotifyRule = typename provider_detail::StreamNode<T>::NotifyRule;

    StreamProvider(const char *name, Lifetime lifetime, Feed feed, NotifyRule rule = {})
        : ProviderBase(name, lifetime), m_feed(std::move(feed)), m_rule(std::move(rule))
    {
    }

    // The cell holds `data` at once instead of following its feed.
    Override overrideWithValue(T data) const
    {
        return overrideStart(std::move(data));
    }

    std::shared_ptr<provider_detail::Node> createNode(provider_detail::Graph &graph, provider_detail::CellId id,
                                                      std::function<std::any()> start) const
    {
        return std::make_shared<provider_detail::StreamNode<T>>(graph, std::move(id), toString(), lifetime(), m_feed,
                                                                m_rule, std::move(start));
    }

private:
    Feed m_feed;
    NotifyRule m_rule;
};

// A family of stream cells; the feed receives the key.
template <class T, class K>
class StreamProviderFamily : public provider_detail::FamilyBase<StreamProviderFamily<T, K>, K, AsyncValue<T>, T>
{
public:
    struct MemberTypes
    {
        using Data = T;
    };
    using Data = T;
    using Feed = std::function<StreamFeed(StreamSink<T>, const K &)>;

    StreamProviderFamily(const char *name, Lifetime lifetime, Feed feed)
        : provider_detail::FamilyBase<StreamProviderFamily, K, AsyncValue<T>, T>(name, lifetime),
          m_feed(std::move(feed))
    {
    }

    std::shared_ptr<provider_detail::Node> createNodeFor(provider_detail::Graph &graph, provider_detail::CellId id,
                                                         QString text, std::function<std::any()> start,
                                                         const K &key) const
    {
        return std::make_shared<provider_detail::StreamNode<T>>(
            graph, std::move(id), std::move(text), this->lifetime(),
            [feed = m_feed, key](StreamSink<T> sink) { return feed(std::move(sink), key); }, nullptr, std::move(start));
    }

private:
    Feed m_feed;
};
