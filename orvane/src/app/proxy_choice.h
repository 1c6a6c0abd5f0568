#pragma once

// The user's choice of a line in a group: remembered in the current profile at once, carried to the running core
// after a burst of clicks has settled, and followed by a group refresh and, with the system proxy on, an
// exit-address check.

#include <QCoroTask>
#include <QString>

#include <chrono>

// The controller's steps for groups and lines (groups_refresh.h), here a chosen line.
namespace ProxiesControllerExt {
inline constexpr std::chrono::milliseconds changeProxyDelay{80};

// Selects `proxyName` in `groupName` of the running core, then closes the open connections (or resets them,
// as the settings say) so they move to the new line. The core's error reaches the caller.
QCoro::Task<void> changeProxy(QString groupName, QString proxyName);
// changeProxy with the last choice of a burst, 80 ms after it, then the debounced group refresh. With the system
// proxy on, the exit-address card shows a running check from the first click.
void changeProxyDebounce(const QString &groupName, const QString &proxyName);
// The choice stored in the current profile; nothing without a current profile or when it is already stored.
void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
// The current profile's current group; nothing without a current profile or when it is already that group.
void updateCurrentGroupName(const QString &groupName);
} // namespace ProxiesControllerExt
