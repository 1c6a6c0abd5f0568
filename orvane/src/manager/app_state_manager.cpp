/*
 * Turns cell changes and application events into controller work. The constructor subscribes to
 * four cells and keeps the subscriptions in m_subscriptions: the network-check trigger, the
 * group-refresh trigger, the run start and the current page. It also connects to the application's
 * state changes and installs itself as an event filter on the application, which the destructor
 * removes.
 */
#include "manager/app_state_manager.h"

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "common/common_print.h"
#include "enum/enum_table.h"
#include "providers/app_state_providers.h"
#include "providers/group_providers.h"
#include "providers/layout_providers.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

AppStateManager::AppStateManager(ProviderContainer &container)
{
    setObjectName(QStringLiteral("appStateManager"));
    m_subscriptions.push_back(container.listen(
        checkIpProvider, [&container](const std::optional<VM3<bool, int, bool>> &, const VM3<bool, int, bool> &next) {
            // A check starts only when the new value's first field is set; a change that clears it
            // does nothing.
            if (next.a)
                container.notifier(networkDetectionProvider).startCheck(appController().consumeCheckIpForeground());
        }));
    m_subscriptions.push_back(
        container.listen(needUpdateGroupsProvider, [](const std::optional<VM3<bool, int, ProxiesSortType>> &,
                                                      const VM3<bool, int, ProxiesSortType> &) {
            // Any change, whatever its values, asks for the debounced refresh.
            ProxiesControllerExt::updateGroupsDebounce();
        }));
    m_subscriptions.push_back(container.listen(isStartProvider, [this](const std::optional<bool> &, bool isStart) {
        if (!isStart)
            return;
        // With this as the context, the delayed check is dropped if the manager is destroyed
        // within the 600 ms.
        QTimer::singleShot(checkAfterStartMs, this, [] { appController().addCheckIp(); });
    }));
    m_subscriptions.push_back(
        container.listen(currentPageLabelProvider, [](const std::optional<PageLabel> &, PageLabel page) {
            if (page != PageLabel::dashboard)
                return;
            // Runs only when the page becomes the dashboard; leaving it does nothing.
            runGuarded(appController().updateLocalIp());
            appController().addCheckIp();
        }));
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppStateManager::applicationStateChanged);
    qGuiApp->installEventFilter(this);
}

AppStateManager::~AppStateManager()
{
    // Without this, the application would keep calling a destroyed filter.
    qGuiApp->removeEventFilter(this);
}

void AppStateManager::applicationStateChanged(Qt::ApplicationState state)
{
    // Every state not named here, such as suspended, is logged as "paused".
    commonPrint().log(QStringLiteral("AppLifecycleState.%1")
                          .arg(state == Qt::ApplicationActive     ? "resumed"
                               : state == Qt::ApplicationInactive ? "inactive"
                               : state == Qt::ApplicationHidden   ? "hidden"
                                                                  : "paused"));
    if (state != Qt::ApplicationActive)
        return;
    // The work waits for the next turn of the event loop, after this handler has returned.
    QTimer::singleShot(0, this, [] {
        runGuarded(appController().updateLocalIp());
        appController().tryCheckIp();
    });
}

bool AppStateManager::eventFilter(QObject *watched, QEvent *event)
{
    // Only palette changes sent to the application object itself count; every event still goes on
    // to the base class.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qGuiApp)
        appController().updateBrightness();
    return ManagerFrame::eventFilter(watched, event);
}
