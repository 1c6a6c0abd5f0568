#pragma once

#include "providers/node.h"
#include "providers/override.h"

#include <QTimer>

#include <any>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

class ProviderContainer;

namespace provider_detail {

// The engine behind ProviderContainer: the table of live cells, the propagation of changes, the queue of
// listener calls and the disposal of unused cells. Single-threaded, on the thread that owns the container.
//
// A change of a root cell (a state cell assigned, an asynchronous result arriving) runs one pass: the
// dependants of the changed cell are queued by height and taken lowest first, so each one is computed once,
// after every cell it reads is up to date, and only when a dependency really changed (for a watched
// selection: when the selected part changed). A cell whose new value counts as changed queues its own
// dependants. Listener calls are collected during the pass and made after it, in the order of the changes,
// so a listener always sees a consistent container. Writes made by listeners run their own passes, and their
// listener calls line up behind the ones already queued.
class Graph
{
public:
    Graph(ProviderContainer &owner, const std::vector<Override> &overrides);
    ~Graph();
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;

    ProviderContainer &owner;

    Node *find(const CellId &id) const;
    // The start step an override gives this cell, or an empty function.
    std::function<std::any()> startOverride(const CellId &id) const;
    // Adds a new cell and runs its start step; the cell is removed again when that fails.
    void add(const std::shared_ptr<Node> &node);

    // A root cell stored a new value that counts as changed: computes its dependants again and tells listeners.
    void propagateFrom(Node &root);
    // Runs the start step of a cell again and passes a change on.
    void invalidate(Node &node);
    // Brings a cell that the running pass has queued up to date before it is read.
    void refreshIfPending(Node &node);

    // Replaces the dependencies of a cell after its computation.
    void commitDependencies(Node &node, std::vector<Edge> edges);
    // Adds one dependency to a cell outside its computation (an asynchronous computation after a wait).
    void addDependency(Node &node, Edge edge);
    // Whether `node` watches `target`, directly or through other cells.
    bool dependsOn(const Node &node, const Node &target) const;

    void queueNotification(std::function<void()> notify);
    // Runs `action` now, or after the running pass and its listener calls when the container is busy.
    void runWhenIdle(std::function<void()> action);
    // Keeps the first error of a computation or listener; the operation that started the pass throws it.
    void recordError(std::exception_ptr error);
    // Throws when a cell is written from inside a computation, which must only read.
    void requireWritable(const Node &node) const;

    void removeListener(Node &node, const ListenerBase *listener);
    void scheduleDisposalCheck(Node &node);
    // Drops the auto-disposed cells that nothing watches or listens to any more.
    void disposeUnused();

    // Marks a cell as computing while its computation runs.
    class ComputeScope
    {
    public:
        explicit ComputeScope(Node &node);
        ~ComputeScope();
        ComputeScope(const ComputeScope &) = delete;
        ComputeScope &operator=(const ComputeScope &) = delete;

    private:
        Node &m_node;
    };

private:
    struct QueueEntry
    {
        int height;
        std::uint64_t order;
        Node *node;
        bool operator>(const QueueEntry &other) const
        {
            return height != other.height ? height > other.height : order > other.order;
        }
    };

    // Runs `work` as one operation: listener calls and deferred actions follow when the outermost one ends.
    void operate(const std::function<void()> &work);
    void runPass(Node &root);
    void markDependents(Node &changed);
    void refresh(Node &node);
    void settle();
    void detach(Node &dependent, Node &source);
    void raiseHeight(Node &node, int height);

    std::unordered_map<CellId, std::shared_ptr<Node>, CellIdHash> m_nodes;
    std::unordered_map<CellId, Override::Start, CellIdHash> m_overrides;
    std::unordered_map<const void *, Override::Start> m_familyOverrides;

    std::priority_queue<QueueEntry, std::vector<QueueEntry>, std::greater<>> m_queue;
    std::uint64_t m_order = 0;
    std::deque<std::function<void()>> m_notifications;
    std::deque<std::function<void()>> m_deferred;
    std::exception_ptr m_error;
    int m_busy = 0;
    int m_computing = 0;
    bool m_settling = false;

    std::vector<std::weak_ptr<Node>> m_disposalCandidates;
    QTimer m_disposalTimer;
};

} // namespace provider_detail
