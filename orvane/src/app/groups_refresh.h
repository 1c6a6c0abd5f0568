#pragma once

// The group list as the core has it: fetched with the user's choices, the delay results and the sort type of
// the settings, and refreshed after bursts of delay results and loaded providers.

#include "models/core_replies.h"

#include <QCoroTask>

#include <chrono>

namespace ProxiesControllerExt {
inline constexpr std::chrono::milliseconds burstRefreshDelay{5000};

// Fetches the groups from the core into the group list; an empty answer keeps the groups shown.
QCoro::Task<void> updateGroups();
// Fetches the core's external providers into the providers list.
QCoro::Task<void> updateProviders();
// updateGroups 600 ms after the last call.
void updateGroupsDebounce();
// Records one delay result.
void setDelay(const Delay &delay);
} // namespace ProxiesControllerExt

// Installs the builder through which the core's proxies become the group list.
void installGroupsBuilder();
