#pragma once

#include "providers/graph.h"
#include "providers/value_node.h"

namespace provider_detail {

// The live cell of a provider (or family member), created with its start step on first use.
template <class P>
ValueNode<typename P::Value> &nodeFor(Graph &graph, const P &provider)
{
    const CellId id = provider.cellId();
    Node *node = graph.find(id);
    if (!node) {
        const std::shared_ptr<Node> created = provider.createNode(graph, id, graph.startOverride(id));
        graph.add(created);
        node = created.get();
    }
    return static_cast<ValueNode<typename P::Value> &>(*node);
}

// The current value of a cell, brought up to date first when a running pass has queued it.
template <class T>
const T &currentValue(ValueNode<T> &node)
{
    node.graph.refreshIfPending(node);
    return node.value();
}

} // namespace provider_detail
