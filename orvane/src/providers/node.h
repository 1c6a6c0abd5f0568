#pragma once

#include "providers/cell_id.h"
#include "providers/lifetime.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace provider_detail {

class Graph;
class Node;

// One cell that a derived or asynchronous cell watches. For a watched selection, `selectionChanged` tells
// whether the selected part changed; without it every change of the source counts.
struct Edge
{
    Node *source = nullptr;
    std::function<bool()> selectionChanged;
    // Set while a change propagates: the source changed in this pass.
    bool sourceChanged = false;
};

struct ListenerBase
{
    virtual ~ListenerBase() = default;
    // Cleared when the subscription closes, so that notifications already queued skip it.
    bool active = true;
};

// A live cell in the container. Nodes form a graph: `dependencies` are the cells this one watches,
// `dependents` the cells that watch this one. `height` is greater than the height of every dependency, so
// computing in order of height computes each cell after everything it reads.
class Node : public std::enable_shared_from_this<Node>
{
public:
    Node(Graph &graph, CellId id, QString text, Lifetime lifetime);
    virtual ~Node() = default;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // Gives the cell its start value and, for a computed cell, its dependencies.
    virtual void initialize() = 0;
    // Computes the cell again after a dependency changed; true when its value changed.
    virtual bool recompute()
    {
        return false;
    }
    // Runs the start step again (invalidation); true when its value changed.
    virtual bool restart() = 0;

    bool inUse() const
    {
        return !dependents.empty() || !listeners.empty();
    }

    Graph &graph;
    const CellId id;
    // The provider's text form: "loadingProvider(proxies)".
    const QString text;
    const Lifetime lifetime;

    int height = 0;
    std::vector<Edge> dependencies;
    std::vector<Node *> dependents;
    std::vector<std::shared_ptr<ListenerBase>> listeners;
    // Queued in the running propagation.
    bool pending = false;
    // Inside its own computation: watching it now would be a cycle.
    bool computing = false;
};

} // namespace provider_detail
