#pragma once

#include "models/core_link.h"
#include "models/core_replies.h"
#include "models/log.h"
#include "models/tracker_info.h"

#include <QList>
#include <QObject>
#include <QString>

#include <deque>

// Receives the core's events, one operation per event type.
class CoreEventListener
{
public:
    virtual ~CoreEventListener() = default;

    virtual void onLog(const Log &log) = 0;
    virtual void onDelay(const Delay &delay) = 0;
    virtual void onRequest(const TrackerInfo &connection) = 0;
    virtual void onLoaded(const QString &providerName) = 0;
    virtual void onCrash(const QString &message) = 0;
};

// The hub between the core link and the listeners. Events are dispatched one at a time in the order they were
// sent, each on a later turn of the event loop than the step that sent it; every listener, in the order they were
// added, gets the event decoded for its type. An event whose data does not decode is skipped (and reported on the
// console); later events go on normally.
class CoreEventManager : public QObject
{
    Q_OBJECT

public:
    explicit CoreEventManager(QObject *parent = nullptr);

    // Queues the event and returns at once.
    void sendEvent(const CoreEvent &event);

    void addListener(CoreEventListener *listener);
    void removeListener(CoreEventListener *listener);

private:
    void dispatchQueued();
    void dispatch(const CoreEvent &event);

    std::deque<CoreEvent> m_queue;
    QList<CoreEventListener *> m_listeners;
    bool m_dispatchScheduled = false;
};

CoreEventManager &coreEventManager();
