/*
 * Reads the core's capitalised quota form into SubscriptionInfo as the provider record's read
 * hook, and defines the reply records.
 */
#include "models/core_replies.h"

namespace {
qint64 figure(const Json &object, const char *key)
{
    const auto found = object.find(key);
    // A missing or null key counts as 0, so {"Upload": 5} gives upload 5 and the other three 0.
    return found == object.end() || found->is_null() ? 0 : rec::fromJson<qint64>(*found);
}
} // namespace

std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &json)
{
    if (json.is_null())
        return std::nullopt;
    // Arrays, texts, numbers and booleans are rejected with a wrong-type error.
    if (!json.is_object())
        rec::detail::throwWrongType("an object", json);
    return SubscriptionInfo{.upload = figure(json, "Upload"),
                            .download = figure(json, "Download"),
                            .total = figure(json, "Total"),
                            .expire = figure(json, "Expire")};
}

void CoreSubscriptionInfoCodec::read(const Json &json, std::optional<SubscriptionInfo> &info) const
{
    info = subscriptionInfoFormCore(json);
}

ORVANE_RECORD_DEFINE(Delay)
ORVANE_RECORD_DEFINE(ExternalProvider)
ORVANE_RECORD_DEFINE(ProxiesData)
