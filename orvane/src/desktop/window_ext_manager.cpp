/*
 * Forwards calls from a native window channel to registered listeners. The constructor links the
 * channel's called signal to handleCall, which acts only on shouldTerminate and notifies a
 * snapshot of the listener list.
 */
#include "desktop/window_ext_manager.h"

WindowExtManager::WindowExtManager(std::unique_ptr<platform::WindowExtChannel> channel, QObject *parent)
    : QObject(parent), m_channel(std::move(channel))
{
    // A null channel is accepted, and the manager then gets calls only through direct handleCall
    // invocations.
    if (m_channel)
        connect(m_channel.get(), &platform::WindowExtChannel::called, this, &WindowExtManager::handleCall);
}

WindowExtManager::~WindowExtManager() = default;

void WindowExtManager::addListener(WindowExtListener *listener)
{
    // Duplicates are ignored, so each listener is notified at most once per call.
    if (!m_listeners.contains(listener))
        m_listeners << listener;
}

void WindowExtManager::removeListener(WindowExtListener *listener)
{
    m_listeners.removeAll(listener);
}

void WindowExtManager::handleCall(const QString &method)
{
    if (method != QStringLiteral("shouldTerminate"))
        return;
    // A listener may remove itself while handling the call.
    const QList<WindowExtListener *> listeners = m_listeners;
    for (WindowExtListener *listener : listeners) {
        if (m_listeners.contains(listener))
            listener->onShouldTerminate();
    }
}
