/*
 * Defines the Node constructor; links, height and flags keep their in-class defaults.
 */
#include "providers/node.h"

namespace provider_detail {

Node::Node(Graph &graph, CellId id, QString text, Lifetime lifetime)
    : graph(graph), id(std::move(id)), text(std::move(text)), lifetime(lifetime)
{
}

} // namespace provider_detail
