#pragma once

#include "models/record.h"

#include <QString>

#include <optional>

// The traffic quota a subscription server reports: bytes uploaded, downloaded, the total allowed, and the expiry
// as seconds since the Unix epoch (0 = none).
struct SubscriptionInfo
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    // Reads the value of the "subscription-userinfo" header, "upload=1; download=2; total=3; expire=4". Items
    // are split at ";" and trimmed; the key is the text before the first "=", the value the integer up to the next
    // "=" (decimal with an optional sign, "0x" hexadecimal). Unusable items and values count as absent, absent
    // figures are 0, and a later item replaces an earlier one of the same key. Never fails.
    static SubscriptionInfo formHString(const std::optional<QString> &header);

    ORVANE_RECORD(SubscriptionInfo, ORVANE_FIELD(upload), ORVANE_FIELD(download), ORVANE_FIELD(total),
                  ORVANE_FIELD(expire))
};
