#pragma once

#include <memory>

class QObject;

namespace provider_detail {
class Node;
struct ListenerBase;
} // namespace provider_detail

// A listener's hold on a cell, closed when the handle goes away. While it is open it keeps an auto-disposed
// cell alive. Keep it as a member of the widget or manager that listens, or hand it to a QObject with
// `bindTo`. Closing after the container is gone does nothing.
class Subscription
{
public:
    Subscription() = default;
    Subscription(std::weak_ptr<provider_detail::Node> node, std::weak_ptr<provider_detail::ListenerBase> listener);
    ~Subscription();
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    // Stops the calls; queued calls are skipped as well.
    void close();
    bool isActive() const;
    // Hands the subscription to `owner`: it closes when `owner` is destroyed.
    void bindTo(QObject *owner) &&;

private:
    std::weak_ptr<provider_detail::Node> m_node;
    std::weak_ptr<provider_detail::ListenerBase> m_listener;
};
