/*
 * Reads the chat widget's settings from a JSON object, taking both snake_case and camelCase keys.
 * A missing or null key takes its default; a present value that is not text fails the read.
 */
#include "services/bff_chatwoot_config.h"

namespace {

// The first of the keys whose value is present and not null, which must be text.
std::optional<QString> firstText(const Json &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto found = json.find(key);
        if (found == json.end() || found->is_null()) {
            continue;
        }
        if (!found->is_string()) {
            throw RecordReadError(QStringLiteral("Expected a text under \"%1\"").arg(QLatin1StringView(key)));
        }
        return found->get<QString>();
    }
    return std::nullopt;
}

} // namespace

BffChatwootConfig BffChatwootConfig::fromJson(const Json &json)
{
    if (!json.is_object()) {
        throw RecordReadError(QStringLiteral("Expected an object"));
    }
    // Only a type check: a "user_name" that is not text fails the read, and its value is not kept.
    firstText(json, {"user_name"});
    BffChatwootConfig config;
    // The snake_case key is tried first, so it wins when both are present.
    config.baseUrl = firstText(json, {"base_url", "baseUrl"}).value_or(QString());
    config.websiteToken = firstText(json, {"website_token", "websiteToken"}).value_or(QString());
    // An absent locale defaults to "zh_CN"; the base address and the token default to empty.
    config.locale = firstText(json, {"locale"}).value_or(QStringLiteral("zh_CN"));
    return config;
}

ORVANE_RECORD_DEFINE_WITHOUT_READ(BffChatwootConfig)
