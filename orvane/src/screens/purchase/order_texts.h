#pragma once

// How the order history words an order: status, period, creation time, and the period a pending order is paid
// again with.

#include "common/json.h"

#include <QColor>
#include <QString>

namespace OrderTexts {

// "待支付", "已取消", "已完成", "未知".
QString statusText(qint64 status);
// Orange, grey, green; grey for an unknown status.
QColor statusColor(qint64 status);
// "年付" for "year" and "year_price", "两年付" for two years, "一次性" for "onetime_price"; other texts as they are.
QString periodLabel(const QString &period);
// The bare period key for a key or its "_price" form; any other text unchanged.
QString periodParam(const QString &period);
// The creation time in local time as "yyyy-MM-dd HH:mm:ss": an integer or a decimal text, in seconds below 10^12
// and milliseconds from there on; "—" for none, 0 or an unreadable text.
QString timestamp(const Json &value);

} // namespace OrderTexts
