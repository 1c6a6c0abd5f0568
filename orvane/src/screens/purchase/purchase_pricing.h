#pragma once

// The purchase page's arithmetic and texts over plans and periods. Amounts stay integers in fen throughout: a
// price is only ever split into yuan and fen for display.

#include "services/bff_coupon.h"
#include "services/bff_order_check_result.h"
#include "services/bff_plan.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace PurchasePricing {

// The period keys in the page's order of preference.
const QStringList &preferredPeriods();
// "年付", "季付", ...; the key itself for an unknown key.
QString periodLabel(const QString &period);
// 12 for "year" and so on; 1 for an unknown key.
int periodMonths(const QString &period);

// The plan's priced periods in the order of preference; the first is the plan's default.
QStringList periodsForPlan(const BffPlan &plan);
std::optional<QString> defaultPeriodForPlan(const BffPlan &plan);

// The price of the plan's period less the coupon, never below 0 nor above the price; none without a price.
std::optional<BffOrderCheckResult> localCheck(const BffPlan *plan, const QString &period,
                                              const std::optional<BffCoupon> &coupon);

// Yuan with two decimals and the integer part grouped by three: 123456 gives "1,234.56".
QString formatFen(qint64 fen);
// Yuan with two decimals, no grouping: 123456 gives "1234.56".
QString formatFenPlain(qint64 fen);
// The monthly average in yuan with one decimal, rounded half away from zero: 36000 over 12 months gives "30.0".
QString monthlyAverage(qint64 fen, int months);

// "<n> GB 每月": values from 1,000,000,000 on are bytes (rounded to whole GiB), smaller ones gigabytes; empty
// below 1.
QString trafficText(qint64 trafficBytes);

// The date a payment extends the plan to: from the expiry when it lies after `now`, else from `now`, plus the
// period's months, the day carried over into the next month when it overflows ("2025年3月3日").
QString extendDateText(const std::optional<QString> &expiresAt, const QString &period, const QDateTime &now);

} // namespace PurchasePricing
