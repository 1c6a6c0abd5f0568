#pragma once

// Delay tests of lines: each name resolved to the line really in use, marked as running, then measured by the
// core. Many names are tested side by side; the wait for them goes in batches so one slow batch cannot hold the
// rest for long.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The controller's steps for groups and lines (groups_refresh.h), here the delay tests.
namespace ProxiesControllerExt {
inline constexpr std::chrono::seconds delayTestTimeout{8};
inline constexpr std::chrono::seconds delayBatchTimeout{30};
inline constexpr int delayBatchSize = 100;
// Tests started per turn of the event loop.
inline constexpr int delayStartSlice = 25;

// Tests one line or group: the line it resolves to is marked running (0) under its test URL (the group's own,
// else `testUrl`, else the settings' URL) and then gets the core's answer, -1 when none came within 8 s.
QCoro::Task<void> proxyDelayTest(QString name, std::optional<QString> testUrl = std::nullopt);
// Tests every name once, all at the same time; waits for them in batches of 100 in list order, each batch at
// most 30 s, then makes delay-sorted lists sort again.
QCoro::Task<void> delayTest(QStringList names, std::optional<QString> testUrl = std::nullopt);
} // namespace ProxiesControllerExt
