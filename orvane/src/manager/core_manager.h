#pragma once

// The manager element that turns the core's events into state and notices, and keeps a running core in step
// with the settings it must follow: a new current profile sets the core up again, a change of the live settings
// is pushed (without an exit-address check when only the mode changed), and the log switch starts and stops the
// core's log events.

#include "core/core_event_manager.h"
#include "manager/manager_frame.h"
#include "providers/subscription.h"

#include <vector>

class ProviderContainer;

// The root's listener to the core's events; it calls the controller's steps (SetupControllerExt, ProxiesControllerExt).
class CoreManager : public ManagerFrame, public CoreEventListener
{
public:
    explicit CoreManager(ProviderContainer &container);
    ~CoreManager() override;

    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &connection) override;
    void onLoaded(const QString &providerName) override;
    // Only while the core counts as connected: it is marked disconnected, the proxy stops running (which clears
    // the system proxy), the user is told when the window is on screen, and the link is shut down.
    // The core is not restarted here: switching the proxy on reconnects it.
    void onCrash(const QString &message) override;

private:
    ProviderContainer &m_container;
    std::vector<Subscription> m_subscriptions;
};
