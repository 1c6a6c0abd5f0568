/*
 * Reads plans from the backend's JSON by hand, so that several keys can feed one field: a price
 * key for each period and two keys for the traffic. BffPlansResponse walks the "plans" array and
 * hands each object element to BffPlan::fromJson, and bffPeriodKeys fixes which periods are read.
 */
#include "services/bff_plan.h"

namespace {

const Json &valueAt(const Json &json, const char *key)
{
    // A static null lets a missing key be returned by reference without a dangling temporary.
    static const Json null;
    const auto found = json.find(key);
    return found == json.end() ? null : *found;
}

} // namespace

const QStringList &bffPeriodKeys()
{
    static const QStringList keys{QStringLiteral("month"), QStringLiteral("quarter"),  QStringLiteral("half_year"),
                                  QStringLiteral("year"),  QStringLiteral("two_year"), QStringLiteral("three_year")};
    return keys;
}

BffPlan BffPlan::fromJson(const Json &json)
{
    if (!json.is_object()) {
        throw RecordReadError(QStringLiteral("Expected an object"));
    }
    BffPlan plan;
    const Json &id = valueAt(json, "id");
    // A null id gives empty text rather than the "null" text form.
    plan.id = id.is_null() ? QString() : bffTextForm(id);
    const Json &name = valueAt(json, "name");
    plan.name = name.is_null() ? QString() : bffTextForm(name);
    for (const QString &period : bffPeriodKeys()) {
        const std::string key = period.toStdString() + "_price";
        // Only prices that read as integers are kept: a null, blank or non-numeric "month_price"
        // leaves the month out, and 19.9 becomes 19.
        if (const std::optional<qint64> price = bffToNullableInt(valueAt(json, key.c_str()))) {
            plan.prices.insert(period, *price);
        }
    }
    const Json &transfer = valueAt(json, "transfer_enable");
    // "traffic_limit_bytes" is used only when "transfer_enable" is absent or null.
    plan.trafficBytes = bffToInt(transfer.is_null() ? valueAt(json, "traffic_limit_bytes") : transfer);
    plan.sort = bffToInt(valueAt(json, "sort"));
    return plan;
}

std::optional<qint64> BffPlan::priceForPeriod(const QString &period) const
{
    const auto found = prices.constFind(period);
    // An unpriced period gives none, not 0, so it stays distinct from a free one.
    if (found == prices.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

BffPlansResponse BffPlansResponse::fromJson(const Json &json)
{
    BffPlansResponse response;
    const Json &plans = json.is_object() ? valueAt(json, "plans") : Json();
    if (!plans.is_array()) {
        return response;
    }
    for (const Json &element : plans) {
        // Other elements are skipped here, because BffPlan::fromJson throws on them.
        if (element.is_object()) {
            response.plans.append(BffPlan::fromJson(element));
        }
    }
    return response;
}

ORVANE_RECORD_DEFINE_WITHOUT_READ(BffPlan)
ORVANE_RECORD_DEFINE_WITHOUT_READ(BffPlansResponse)
