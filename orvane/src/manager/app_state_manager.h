#pragma once

// Follows the application's life-cycle and the platform's brightness, and acts on state changes: a network check on
// every change of the check trigger once the start-up has finished, a debounced group refresh when the lines come
// into view or their sort changes, an exit-address check 600 ms after the proxy begins to run, the local address
// and a check whenever the dashboard becomes the page, and on return to the foreground the local address and a
// retry of a check that left no answer. (Settings changes are saved by the run's ConfigSaver, which listens to the
// settings document itself.)

#include "manager/manager_frame.h"
#include "providers/subscription.h"

#include <vector>

class ProviderContainer;

class AppStateManager : public ManagerFrame
{
public:
    static constexpr int checkAfterStartMs = 600;

    explicit AppStateManager(ProviderContainer &container);
    ~AppStateManager() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applicationStateChanged(Qt::ApplicationState state);

    std::vector<Subscription> m_subscriptions;
};
