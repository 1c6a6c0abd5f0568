#pragma once

// Keeps the operating system's proxy in step with the proxy state: "StartProxy" with the mixed port and the
// bypass list while the proxy runs and the system-proxy switch is on, "StopProxy" otherwise, sent for every
// state that differs from the one before, the first included (which gives back a setting a crashed run left).
// A core that dies leaves nothing listening on the port the system proxy points at: the proxy stops, and with it
// the system proxy is given back. Without a "proxy" channel only the latter applies.

#include "core/core_event_manager.h"
#include "manager/manager_frame.h"
#include "platform/proxy_state_sync.h"
#include "providers/subscription.h"

#include <optional>

class ProviderContainer;

class ProxyManager : public ManagerFrame, private CoreEventListener
{
public:
    ProxyManager(ProviderContainer &container, platform::ProxyChannel *channel);
    ~ProxyManager() override;

private:
    void onLog(const Log &) override {}
    void onDelay(const Delay &) override {}
    void onRequest(const TrackerInfo &) override {}
    void onLoaded(const QString &) override {}
    void onCrash(const QString &message) override;

    ProviderContainer &m_container;
    std::optional<platform::ProxyStateSync> m_sync;
    Subscription m_subscription;
};
