#pragma once

#include "net/routing/cidr_table.h"
#include "net/routing/domain_index.h"
#include "net/routing/rule_set.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

namespace tamsk::net {

// Rule provider files larger than this are refused.
inline constexpr std::size_t maxRuleProviderFileBytes = 64u << 20;

// How a rule provider is defined in the dialect's "rule-providers" section:
//   {"type": "http", "behavior": "domain", "format": "yaml", "url": "...", "path": "./rules/x.yaml",
//    "interval": 86400, "proxy": "DIRECT"}
//   {"type": "file", "behavior": "ipcidr", "path": "..."}
//   {"type": "inline", "behavior": "classical", "payload": ["DOMAIN,a.example", "IP-CIDR,10.0.0.0/8"]}
struct RuleProviderDefinition
{
    enum class Vehicle { http, file, inline_ };
    enum class Behavior { domain, ipcidr, classical };
    enum class Format { yaml, text };

    std::string name;
    Vehicle vehicle = Vehicle::file;
    Behavior behavior = Behavior::classical;
    Format format = Format::yaml;
    std::string url;
    std::string path;  // as written; the engine resolves it under its home directory
    std::chrono::seconds interval{0};
    std::string proxy;  // outbound for downloads; DIRECT when empty
    std::vector<std::string> payload;  // inline entries

    // Throws system_error(NetErrc::badConfiguration) for unknown words or missing keys.
    static RuleProviderDefinition fromJson(const std::string &name, const nlohmann::json &json);
    bool operator==(const RuleProviderDefinition &) const = default;
};

// A rule provider: a swappable set of domains, prefixes or classical rules that RULE-SET rules consult.
// Content is replaced atomically (readers on other threads keep the old content until they are done).
class RuleProvider final : public RuleSetSource
{
public:
    explicit RuleProvider(RuleProviderDefinition definition);

    const RuleProviderDefinition &definition() const { return definition_; }
    Match match(MatchContext &context, bool src, bool noResolve) const override;

    // Parses `content` in the provider's format and makes it current; throws on malformed content.
    void load(std::string_view content);
    // The entries of a provider (inline payload, or parsed content), for tests and inline providers.
    void loadEntries(const std::vector<std::string> &entries);

    std::size_t count() const;
    std::optional<std::chrono::system_clock::time_point> updatedAt() const;
    // The provider as the application lists it: "name", "type" ("Rule"), "behavior", "format", "path",
    // "count", "vehicle-type" ("HTTP", "File", "Inline"), "update-at".
    nlohmann::ordered_json info(const std::string &resolvedPath) const;

    // Splits provider content into entries (YAML "payload" list or one entry per text line).
    static std::vector<std::string> parseEntries(std::string_view content, RuleProviderDefinition::Format format);

private:
    struct Content
    {
        DomainSet domains;
        CidrTable cidrs;
        std::shared_ptr<const RuleSet> rules;
        std::size_t count = 0;
    };

    std::shared_ptr<const Content> current() const;

    RuleProviderDefinition definition_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Content> content_;
    std::optional<std::chrono::system_clock::time_point> updatedAt_;
};

} // namespace tamsk::net
