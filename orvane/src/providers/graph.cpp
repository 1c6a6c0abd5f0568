/*
 * Keeps the table of live cells and drives change through them. Every public entry that changes
 * state runs inside operate, which counts nesting in m_busy and calls settle when the outermost
 * operation ends. A pass marks the dependants of the changed cell and takes them from a min-heap
 * ordered by height, then insertion order. refresh recomputes a cell only when a source changed
 * and its selection check agrees, and a real change marks that cell's own dependants. settle then
 * runs the queued deferred actions and listener calls, deferred ones first, and rethrows the first
 * error it recorded. Auto-disposed cells that may be unused are kept as weak pointers and dropped
 * on a zero-interval timer once the graph is idle.
 */
#include "providers/graph.h"

#include <algorithm>
#include <stdexcept>

namespace provider_detail {

// Whole-family overrides are keyed by the family owner alone, single ones by the full cell id; a
// second override of the same key throws instead of replacing the first.
Graph::Graph(ProviderContainer &owner, const std::vector<Override> &overrides) : owner(owner)
{
    for (const Override &override : overrides) {
        const bool added = override.m_wholeFamily
                               ? m_familyOverrides.emplace(override.m_target.owner, override.m_start).second
                               : m_overrides.emplace(override.m_target, override.m_start).second;
        if (!added) {
            throw std::invalid_argument("overridden twice: " + override.m_text.toStdString());
        }
    }
    // A single-shot timer with interval 0 fires on a later turn of the event loop, so disposal
    // never runs inside the call stack that made a cell unused.
    m_disposalTimer.setSingleShot(true);
    m_disposalTimer.setInterval(0);
    QObject::connect(&m_disposalTimer, &QTimer::timeout, [this] { disposeUnused(); });
}

Graph::~Graph()
{
    // Cells point at each other; cut every link first so that no cell outlives one it points at.
    for (auto &[id, node] : m_nodes) {
        node->dependencies.clear();
        node->dependents.clear();
        node->listeners.clear();
    }
    m_nodes.clear();
}

Node *Graph::find(const CellId &id) const
{
    const auto found = m_nodes.find(id);
    return found == m_nodes.end() ? nullptr : found->second.get();
}

// An exact-cell override wins over a family one. The family start receives the cell's key pointer,
// the exact one receives nullptr, and a keyless cell can only match an exact override.
std::function<std::any()> Graph::startOverride(const CellId &id) const
{
    if (const auto found = m_overrides.find(id); found != m_overrides.end()) {
        return [start = found->second] { return start(nullptr); };
    }
    if (id.key) {
        if (const auto found = m_familyOverrides.find(id.owner); found != m_familyOverrides.end()) {
            return [start = found->second, key = id.key] { return start(key.get()); };
        }
    }
    return {};
}

// The cell is in the table while its start step runs, so find returns it during initialize.
void Graph::add(const std::shared_ptr<Node> &node)
{
    operate([&] {
        m_nodes.emplace(node->id, node);
        try {
            // The scope raises m_computing, so requireWritable rejects any write made by the start
            // step.
            ComputeScope scope(*node);
            node->initialize();
        } catch (...) {
            // On failure the cell is unlinked from every source its start step had already
            // recorded, so no source keeps a pointer to a cell that is about to go; the rethrow
            // still passes through operate, which settles.
            for (Edge &edge : node->dependencies) {
                detach(*node, *edge.source);
            }
            m_nodes.erase(node->id);
            throw;
        }
        // A cell that was only read is dropped again unless something starts watching it.
        scheduleDisposalCheck(*node);
    });
}

void Graph::propagateFrom(Node &root)
{
    operate([&] { runPass(root); });
}

// restart runs under a compute scope, and a pass starts from this cell only when restart reports
// that its value changed.
void Graph::invalidate(Node &node)
{
    operate([&] {
        bool changed = false;
        {
            ComputeScope scope(node);
            changed = node.restart();
        }
        if (changed) {
            runPass(node);
        }
    });
}

// m_busy is lowered before settle because settle returns at once while m_busy is above 0. A write
// made by a listener runs a nested operate during settle; its own settle returns because
// m_settling is set, and its queued calls are drained by the loop that is already running.
void Graph::operate(const std::function<void()> &work)
{
    ++m_busy;
    try {
        work();
    } catch (...) {
        --m_busy;
        // Changes made before the failure are still told; the failure itself wins over their errors.
        try {
            settle();
        } catch (...) {
        }
        throw;
    }
    --m_busy;
    settle();
}

// Entries come out lowest height first, with ties in push order. For example, A at height 0
// changes, and B (1) and C (2) read it while C also reads B: B is refreshed first, and marking C
// again does not push it twice, so C computes once with both sources current.
void Graph::runPass(Node &root)
{
    markDependents(root);
    while (!m_queue.empty()) {
        const QueueEntry entry = m_queue.top();
        m_queue.pop();
        Node &node = *entry.node;
        if (!node.pending) {
            continue; // already brought up to date by a read
        }
        // A stale entry whose cell has grown since it was pushed goes back in at the new height;
        // the copy that is popped later still finds pending set.
        if (node.height > entry.height) {
            // It started watching a deeper cell meanwhile: take it later, after that one.
            m_queue.push({node.height, m_order++, &node});
            continue;
        }
        refresh(node);
    }
}

// Every edge from the changed cell is flagged on each dependant. A dependant is pushed only when
// it is not already pending, so a cell sits in the queue at most once per pending period, apart
// from re-pushes after it grew.
void Graph::markDependents(Node &changed)
{
    for (Node *dependent : changed.dependents) {
        for (Edge &edge : dependent->dependencies) {
            if (edge.source == &changed) {
                edge.sourceChanged = true;
            }
        }
        if (!dependent->pending) {
            dependent->pending = true;
            m_queue.push({dependent->height, m_order++, dependent});
        }
    }
}

void Graph::refresh(Node &node)
{
    node.pending = false;
    bool needed = false;
    // Only the first changed edge whose check passes is evaluated; later checks are skipped, but
    // every sourceChanged flag is cleared.
    for (Edge &edge : node.dependencies) {
        if (edge.sourceChanged && !needed) {
            try {
                // An edge without a selection check counts as changed whenever its source changed.
                needed = !edge.selectionChanged || edge.selectionChanged();
            } catch (...) {
                needed = true; // let the computation meet the error itself
            }
        }
        edge.sourceChanged = false;
    }
    if (!needed) {
        return;
    }
    bool changed = false;
    try {
        ComputeScope scope(node);
        // recompute reports whether the new value counts as changed; only then are this cell's
        // dependants marked.
        changed = node.recompute();
    } catch (...) {
        // The cell keeps its last value; the writer that caused the pass gets the error.
        recordError(std::current_exception());
    }
    // Its computation read every source fresh, including any that changed while it ran.
    node.pending = false;
    if (changed) {
        markDependents(node);
    }
}

// Lets a read made during a pass pull a queued cell up to date early; its queue entry is then
// skipped because pending is already false.
void Graph::refreshIfPending(Node &node)
{
    if (node.pending) {
        refresh(node);
    }
}

// Sources missing from the new list are detached, which also schedules their disposal check. Only
// sources not already known get this cell added as a dependant, so a kept source holds one entry.
// The height is one more than the highest source, or 0 with no sources, and raiseHeight never
// lowers it: sources at heights 0 and 2 give 3.
void Graph::commitDependencies(Node &node, std::vector<Edge> edges)
{
    for (const Edge &old : node.dependencies) {
        const bool kept =
            std::any_of(edges.begin(), edges.end(), [&](const Edge &edge) { return edge.source == old.source; });
        if (!kept) {
            detach(node, *old.source);
        }
    }
    int height = 0;
    for (const Edge &edge : edges) {
        const bool known = std::any_of(node.dependencies.begin(), node.dependencies.end(),
                                       [&](const Edge &old) { return old.source == edge.source; });
        if (!known) {
            edge.source->dependents.push_back(&node);
        }
        height = std::max(height, edge.source->height + 1);
    }
    node.dependencies = std::move(edges);
    raiseHeight(node, height);
}

// Merging into an existing edge keeps a single dependant entry. Two selection checks are joined
// with OR, and if either side has no check the edge becomes unconditional.
void Graph::addDependency(Node &node, Edge edge)
{
    for (Edge &existing : node.dependencies) {
        if (existing.source == edge.source) {
            if (existing.selectionChanged && edge.selectionChanged) {
                existing.selectionChanged = [first = existing.selectionChanged, second = edge.selectionChanged] {
                    return first() || second();
                };
            } else {
                existing.selectionChanged = nullptr;
            }
            return;
        }
    }
    edge.source->dependents.push_back(&node);
    raiseHeight(node, edge.source->height + 1);
    node.dependencies.push_back(std::move(edge));
}

bool Graph::dependsOn(const Node &node, const Node &target) const
{
    if (&node == &target) {
        return true;
    }
    // Heights only grow along dependencies, so nothing at or below the target's height can lead to it.
    if (node.height <= target.height) {
        return false;
    }
    return std::any_of(node.dependencies.begin(), node.dependencies.end(),
                       [&](const Edge &edge) { return dependsOn(*edge.source, target); });
}

// Raises the cell and recursively lifts each dependant to at least one above it, stopping where a
// cell is already tall enough. A cell raised to 3 lifts a dependant at 2 to 4.
void Graph::raiseHeight(Node &node, int height)
{
    if (node.height >= height) {
        return;
    }
    node.height = height;
    for (Node *dependent : node.dependents) {
        raiseHeight(*dependent, height + 1);
    }
}

// Once it loses a dependant, the source may be unused, so it becomes a disposal candidate.
void Graph::detach(Node &dependent, Node &source)
{
    std::erase(source.dependents, &dependent);
    scheduleDisposalCheck(source);
}

void Graph::queueNotification(std::function<void()> notify)
{
    m_notifications.push_back(std::move(notify));
}

// Inside an operation or during settle the action waits in m_deferred; otherwise it runs as its
// own operation and settles at once.
void Graph::runWhenIdle(std::function<void()> action)
{
    if (m_busy > 0 || m_settling) {
        m_deferred.push_back(std::move(action));
        return;
    }
    operate(action);
}

// Only the first error is kept; later ones are dropped.
void Graph::recordError(std::exception_ptr error)
{
    if (!m_error) {
        m_error = std::move(error);
    }
}

void Graph::requireWritable(const Node &node) const
{
    if (m_computing > 0) {
        throw std::logic_error("a cell computation must not write " + node.text.toStdString());
    }
}

void Graph::settle()
{
    if (m_busy > 0 || m_settling) {
        return; // the outermost operation settles
    }
    m_settling = true;
    // Deferred writes first, so that listeners hear of results in the order they arrived.
    while (!m_deferred.empty() || !m_notifications.empty()) {
        // m_deferred is chosen whenever it is not empty, so a deferred action queued by a listener
        // runs before the remaining notifications.
        auto &source = !m_deferred.empty() ? m_deferred : m_notifications;
        // The call is moved out and popped before it runs, so it can push onto the same deque.
        const std::function<void()> next = std::move(source.front());
        source.pop_front();
        try {
            next();
        } catch (...) {
            recordError(std::current_exception());
        }
    }
    m_settling = false;
    if (m_error) {
        // exchange clears the stored error, so a later settle does not throw it again.
        std::rethrow_exception(std::exchange(m_error, nullptr));
    }
}

// The graph counter allows nested scopes, while the flag on the node marks that one cell.
Graph::ComputeScope::ComputeScope(Node &node) : m_node(node)
{
    m_node.computing = true;
    ++m_node.graph.m_computing;
}

Graph::ComputeScope::~ComputeScope()
{
    m_node.computing = false;
    --m_node.graph.m_computing;
}

void Graph::removeListener(Node &node, const ListenerBase *listener)
{
    std::erase_if(node.listeners, [&](const auto &entry) { return entry.get() == listener; });
    scheduleDisposalCheck(node);
}

// Only autoDispose cells are candidates. They are stored as weak pointers so scheduling does not
// keep them alive, and duplicates are filtered out when the timer fires.
void Graph::scheduleDisposalCheck(Node &node)
{
    if (node.lifetime != Lifetime::autoDispose) {
        return;
    }
    m_disposalCandidates.push_back(node.weak_from_this());
    if (!m_disposalTimer.isActive()) {
        m_disposalTimer.start();
    }
}

void Graph::disposeUnused()
{
    // While an operation or settle is running, the timer is restarted to try again later.
    if (m_busy > 0 || m_settling) {
        m_disposalTimer.start();
        return;
    }
    while (!m_disposalCandidates.empty()) {
        const std::shared_ptr<Node> node = m_disposalCandidates.back().lock();
        m_disposalCandidates.pop_back();
        if (!node || node->inUse()) {
            continue;
        }
        const auto found = m_nodes.find(node->id);
        // The table may hold no cell or a different cell under this id.
        if (found == m_nodes.end() || found->second != node) {
            continue; // already dropped
        }
        // Detaching schedules each source, which appends it to the candidates, so a chain of
        // unused auto-disposed cells is dropped within this one loop.
        for (const Edge &edge : node->dependencies) {
            detach(*node, *edge.source);
        }
        node->dependencies.clear();
        m_nodes.erase(found);
    }
}

} // namespace provider_detail
