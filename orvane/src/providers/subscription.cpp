/*
 * A Subscription holds weak references to a cell's node and to one listener on it, so it never
 * keeps the container alive. Closing clears the listener's active flag, which makes calls already
 * queued for it be skipped, and then removes the listener from the graph if the node still exists.
 * Moves hand both references over and empty the source, so only one handle ever closes a given
 * listener. bindTo moves the handle into a child QObject, whose destruction along with its parent
 * runs the closing destructor.
 */
#include "providers/subscription.h"

#include "providers/graph.h"
#include "providers/node.h"

#include <QObject>

namespace {

// Child object that carries a subscription for as long as its parent lives.
class SubscriptionHolder final : public QObject
{
public:
    SubscriptionHolder(Subscription subscription, QObject *parent)
        : QObject(parent), m_subscription(std::move(subscription))
    {
    }

private:
    Subscription m_subscription;
};

} // namespace

Subscription::Subscription(std::weak_ptr<provider_detail::Node> node,
                           std::weak_ptr<provider_detail::ListenerBase> listener)
    : m_node(std::move(node)), m_listener(std::move(listener))
{
}

Subscription::~Subscription()
{
    close();
}

Subscription::Subscription(Subscription &&other) noexcept
    : m_node(std::move(other.m_node)), m_listener(std::move(other.m_listener))
{
    other.m_node.reset();
    other.m_listener.reset();
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // This handle's own listener is closed before it takes over the other's, so the earlier
        // subscription does not keep running.
        close();
        m_node = std::exchange(other.m_node, {});
        m_listener = std::exchange(other.m_listener, {});
    }
    return *this;
}

void Subscription::close()
{
    const std::shared_ptr<provider_detail::ListenerBase> listener = m_listener.lock();
    if (listener) {
        // Cleared first so that calls already queued by ValueNode::store skip this listener, even
        // when the node has gone.
        listener->active = false;
        // Once the container is gone the node has expired and only the flag is cleared.
        if (const std::shared_ptr<provider_detail::Node> node = m_node.lock()) {
            node->graph.removeListener(*node, listener.get());
        }
    }
    m_node.reset();
    m_listener.reset();
}

bool Subscription::isActive() const
{
    const std::shared_ptr<provider_detail::ListenerBase> listener = m_listener.lock();
    return listener && listener->active;
}

void Subscription::bindTo(QObject *owner) &&
{
    // The holder becomes a Qt child of `owner` and is deleted with it. `*this` is left empty, so
    // its own destructor closes nothing.
    new SubscriptionHolder(std::move(*this), owner);
}
