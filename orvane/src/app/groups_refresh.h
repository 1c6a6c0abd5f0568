#pragma once

// The group list as the core has it: fetched with the user's choices, the delay results and the sort type of
// the settings, and refreshed after bursts of delay results and loaded providers. The brand's group becomes the
// current profile's group and gets its default line when the core first reports it. Beside it the delay results,
// the sort counter and the external providers of the running profile.

#include "common/debouncer.h"
#include "models/core_replies.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

// The controller's steps for groups and lines, over CoreController's requests (also delay_test.h, proxy_choice.h).
namespace ProxiesControllerExt {
inline constexpr std::chrono::milliseconds burstRefreshDelay{5000};
// The service's own group and its default line.
inline const QString brandGroupName = QStringLiteral("Velmora");
inline const QString brandDefaultProxy = QStringLiteral("自动选择");
inline const QString globalGroupName = QStringLiteral("GLOBAL");

// Fetches the groups from the core into the group list, asking again up to three times 200 ms apart while the
// core reports none. Never fails: an error empties the list, except during the user's manual refresh of the
// line list, which keeps the groups shown (also when the core reports none).
QCoro::Task<void> updateGroups();
// updateGroups once `delay` has passed without a further call.
void updateGroupsDebounce(std::chrono::milliseconds delay = Debouncer::defaultDuration);
// Records one delay result.
void setDelay(const Delay &delay);
// Forgets every delay result; an empty map stays untouched and notifies nobody.
void clearDelayData();
// Makes the line lists sort again; the counter's previous value.
int addSortNum();
// The running profile's external providers, from the core.
QCoro::Task<void> updateProviders();
} // namespace ProxiesControllerExt

// Installs the builder through which the core's proxies become the group list.
void installGroupsBuilder();
