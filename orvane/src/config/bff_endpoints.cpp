/*
 * Picks the backend endpoint set in a fixed order: a set given to setBffEndpointsOverride, else
 * one parsed from the environment variable named by kBffEndpointsOverrideVariable, else the
 * shipped set. The URL accessors each resolve again through bffEndpoints and return references
 * into whichever set wins. The environment is parsed only on the first lookup, so a later change
 * to the variable has no effect.
 */
#include "config/bff_endpoints.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

namespace {

std::optional<BffEndpointSet> &codeOverride()
{
    static std::optional<BffEndpointSet> endpoints;
    return endpoints;
}

const std::optional<BffEndpointSet> &environmentOverride()
{
    static const std::optional<BffEndpointSet> endpoints =
        parseBffEndpointsOverride(qEnvironmentVariable(kBffEndpointsOverrideVariable));
    return endpoints;
}

QString withoutTrailingSlash(QString url)
{
    // Drops only one trailing '/', so a text ending in "//" keeps one.
    if (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

QStringList textList(const nlohmann::json &document, const char *key)
{
    QStringList list;
    if (!document.contains(key) || !document.at(key).is_array()) {
        return list;
    }
    for (const auto &element : document.at(key)) {
        if (element.is_string()) {
            // Non-string elements are skipped; strings are trimmed, but an empty one is kept.
            list.append(QString::fromStdString(element.get<std::string>()).trimmed());
        }
    }
    return list;
}

} // namespace

const BffEndpointSet &bffShippedEndpoints()
{
    // Eleven base URLs, three seed config URLs and the default base URL, in the field order
    // baseUrls, seedUrls, defaultBaseUrl.
    static const BffEndpointSet endpoints{
        {
            QStringLiteral("http://192.168.31.20:3001"),
            QStringLiteral("https://api1.orvane-edge.com"),
            QStringLiteral("https://api2.orvane-edge.com"),
            QStringLiteral("https://api3.orvane-edge.com"),
            QStringLiteral("https://api4.orvane-edge.com"),
            QStringLiteral("https://api5.orvane-edge.com"),
            QStringLiteral("https://api1.orvane-relay.net"),
            QStringLiteral("https://api2.orvane-relay.net"),
            QStringLiteral("https://api3.orvane-relay.net"),
            QStringLiteral("https://api4.orvane-relay.net"),
            QStringLiteral("https://api5.orvane-relay.net"),
        },
        {
            QStringLiteral("https://seed.orvane-edge.com/config.json"),
            QStringLiteral("https://seed.orvane-relay.net/config.json"),
            QStringLiteral("https://seed.orvane-mirror.org/config.json"),
        },
        QStringLiteral("http://127.0.0.1:3001"),
    };
    return endpoints;
}

const BffEndpointSet &bffEndpoints()
{
    if (codeOverride()) {
        return *codeOverride();
    }
    if (environmentOverride()) {
        return *environmentOverride();
    }
    return bffShippedEndpoints();
}

const QStringList &bffBuiltInBaseUrls()
{
    return bffEndpoints().baseUrls;
}

const QStringList &bffSeedUrls()
{
    return bffEndpoints().seedUrls;
}

const QString &bffDefaultBaseUrl()
{
    return bffEndpoints().defaultBaseUrl;
}

void setBffEndpointsOverride(std::optional<BffEndpointSet> endpoints)
{
    // Passing none removes the code override, so lookups fall back to the environment or the
    // shipped set.
    codeOverride() = std::move(endpoints);
}

std::optional<BffEndpointSet> parseBffEndpointsOverride(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // A text not starting with '{' is one base URL: a trailing '/' is cut, the seed is that base
    // plus "/config.json", and the base is also the default.
    if (!text.startsWith(QLatin1Char('{'))) {
        const QString base = withoutTrailingSlash(text);
        return BffEndpointSet{{base}, {base + QStringLiteral("/config.json")}, base};
    }
    const auto document = nlohmann::json::parse(text.toStdString(), nullptr, false);
    // Invalid JSON or a non-object gives none, so an environment value like that leaves
    // bffEndpoints on the shipped set.
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    BffEndpointSet endpoints;
    for (const QString &base : textList(document, "base_urls")) {
        endpoints.baseUrls.append(withoutTrailingSlash(base));
    }
    endpoints.seedUrls = textList(document, "seed_urls");
    if (document.contains("default_base_url") && document.at("default_base_url").is_string()) {
        endpoints.defaultBaseUrl =
            withoutTrailingSlash(QString::fromStdString(document.at("default_base_url").get<std::string>()).trimmed());
    }
    // Without a usable default_base_url, the first base URL serves as the default. An object with
    // neither still yields a set with an empty default, unlike an empty text.
    if (endpoints.defaultBaseUrl.isEmpty() && !endpoints.baseUrls.isEmpty()) {
        endpoints.defaultBaseUrl = endpoints.baseUrls.first();
    }
    return endpoints;
}
