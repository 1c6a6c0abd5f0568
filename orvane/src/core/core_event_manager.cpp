/*
 * Delivers core events to registered listeners asynchronously. sendEvent queues the event and
 * schedules at most one queued dispatch on the event loop, and dispatchQueued drains the whole
 * queue in order. Each event is decoded per listener by its type and handed to the matching
 * callback. A listener whose decode or handler throws is logged, and the rest still get the event.
 */
#include "core/core_event_manager.h"

#include "common/console_print.h"

#include <exception>

CoreEventManager::CoreEventManager(QObject *parent) : QObject(parent) {}

void CoreEventManager::sendEvent(const CoreEvent &event)
{
    m_queue.push_back(event);
    if (m_dispatchScheduled)
        return;
    // The flag folds many sends before the loop turns into one scheduled drain. It is cleared at
    // the start of the drain, so an event sent during the drain schedules another turn, which then
    // finds the queue already emptied.
    m_dispatchScheduled = true;
    QMetaObject::invokeMethod(this, &CoreEventManager::dispatchQueued, Qt::QueuedConnection);
}

void CoreEventManager::addListener(CoreEventListener *listener)
{
    // The same listener added twice is called twice per event; removeListener drops all copies.
    m_listeners.append(listener);
}

void CoreEventManager::removeListener(CoreEventListener *listener)
{
    m_listeners.removeAll(listener);
}

void CoreEventManager::dispatchQueued()
{
    m_dispatchScheduled = false;
    // Events sent by a listener while this batch runs join the queue behind it.
    while (!m_queue.empty()) {
        const CoreEvent event = m_queue.front();
        m_queue.pop_front();
        dispatch(event);
    }
}

void CoreEventManager::dispatch(const CoreEvent &event)
{
    // The list as it stands when the event goes out: a listener that adds or removes one does not disturb it.
    const QList<CoreEventListener *> listeners = m_listeners;
    for (CoreEventListener *listener : listeners) {
        try {
            switch (event.type) {
            case CoreEventType::log:
                listener->onLog(Log::fromJson(event.data));
                break;
            case CoreEventType::delay:
                listener->onDelay(Delay::fromJson(event.data));
                break;
            case CoreEventType::request:
                listener->onRequest(TrackerInfo::fromJson(event.data));
                break;
            case CoreEventType::loaded:
                listener->onLoaded(rec::fromJson<QString>(event.data));
                break;
            case CoreEventType::crash:
                listener->onCrash(rec::fromJson<QString>(event.data));
                break;
            }
        } catch (const std::exception &error) {
            consolePrint(QStringLiteral("core event %1 not handled: %2")
                             .arg(enumName(event.type), QString::fromUtf8(error.what())));
        }
    }
}

CoreEventManager &coreEventManager()
{
    static CoreEventManager *instance = new CoreEventManager;
    return *instance;
}
