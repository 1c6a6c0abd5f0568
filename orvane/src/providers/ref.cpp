/*
 * Holds the non-template parts of Ref: the closed check, cycle detection and dependency recording.
 * watch, read and future call prepare before reading a source. watch and future call attach
 * afterwards. In live mode attach adds the edge to the graph at once; otherwise it merges the edge
 * into the list collected during the synchronous part.
 */
#include "providers/ref.h"

#include <stdexcept>

using provider_detail::Edge;
using provider_detail::Node;
using provider_detail::RefState;

provider_detail::Graph &Ref::graph() const
{
    // selfText is a copy kept in RefState, so the message can still name the cell after its node
    // is gone.
    if (m_state->mode == RefState::Mode::closed) {
        throw CellDisposedError("the computation of " + m_state->selfText.toStdString() + " is over");
    }
    return *m_state->graph;
}

ProviderContainer &Ref::container() const
{
    return graph().owner;
}

bool Ref::isActive() const
{
    return m_state->mode != RefState::Mode::closed;
}

void Ref::prepare(Node &source) const
{
    // A source that is still computing is in the middle of the call chain that led here, so
    // reading it would re-enter its own computation.
    if (source.computing) {
        throw std::logic_error("cycle: " + source.text.toStdString() + " is read while it computes");
    }
    graph().refreshIfPending(source);
}

void Ref::attach(Node &source, std::function<bool()> selectionChanged) const
{
    Node &self = *m_state->self;
    // If the source already depends on this cell, adding the edge self-to-source would close a
    // loop.
    if (graph().dependsOn(source, self)) {
        throw std::logic_error("cycle: " + self.text.toStdString() + " watches " + source.text.toStdString() +
                               ", which depends on it");
    }
    if (m_state->mode == RefState::Mode::live) {
        graph().addDependency(self, Edge{&source, std::move(selectionChanged)});
        return;
    }
    for (Edge &edge : m_state->edges) {
        if (edge.source != &source) {
            continue;
        }
        // Watched twice: a whole-value watch wins; two selections each get their say.
        if (edge.selectionChanged && selectionChanged) {
            // For example, select(p, a) followed by select(p, b) gives one edge that recomputes
            // when either a or b changes.
            edge.selectionChanged = [first = std::move(edge.selectionChanged), second = std::move(selectionChanged)] {
                return first() || second();
            };
        } else {
            edge.selectionChanged = nullptr;
        }
        return;
    }
    m_state->edges.push_back(Edge{&source, std::move(selectionChanged)});
}
