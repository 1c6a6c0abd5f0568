#pragma once

// What the dashboard's account card shows of the account's plan: its name, status label, days and time left, and
// the expiry date. `now` is the moment the card is drawn.

#include "services/bff_subscription.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace AccountStatus {

// The trimmed plan name, or "普通套餐" when it is empty or there is no plan.
QString displayPlanName(const std::optional<BffSubscription> &subscription);
bool isExpired(const std::optional<QDateTime> &expiry, const QDateTime &now);
// Whole minutes left divided by 1440, rounded up, at least 1; 0 without an expiry or when it is not after now.
int displayDaysLeft(const std::optional<QDateTime> &expiry, const QDateTime &now);
// "剩余 N 天" from 24 hours on, else "剩余 N 小时" (hours rounded up, at least 1); none without a future expiry.
std::optional<QString> remainingTimeText(const std::optional<QDateTime> &expiry, const QDateTime &now);
// Year-month-day, month and day two digits: 2025-03-07.
QString formatExpireDate(const QDateTime &expiry);
// "已过期", "生效中" (no limit, or traffic left) or "流量耗尽".
QString statusLabel(bool expired, qint64 limit, qint64 used);
// The chip takes the error colours when the plan expired, its traffic is used up, or it ends within 14 days.
bool chipInErrorColours(bool expired, bool hasExpiry, int daysLeft, qint64 limit, qint64 used);
// The time left is shown beside the expiry date only for 1 to 14 days left.
bool showsTimeLeft(int daysLeft);

} // namespace AccountStatus
