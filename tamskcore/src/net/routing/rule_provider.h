#pragma once

#include "config/core_config.h"
#include "net/routing/cidr_table.h"
#include "net/routing/domain_index.h"
#include "net/routing/rule_set.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

namespace tamsk::net {

// Rule provider files larger than this are refused.
inline constexpr std::size_t maxRuleProviderFileBytes = 64u << 20;

// A rule provider: a swappable set of domains, prefixes or classical rules that RULE-SET rules consult.
// Content is replaced atomically (readers on other threads keep the old content until they are done).
class RuleProvider final : public RuleSetSource
{
public:
    // Throws system_error(NetErrc::badConfiguration) for a format this core cannot read (mrs).
    explicit RuleProvider(config::RuleProviderConfig definition);

    const config::RuleProviderConfig &definition() const
    {
        return definition_;
    }
    Match match(MatchContext &context, bool src, bool noResolve) const override;

    // Parses `content` in the provider's format and makes it current; throws on malformed content.
    void load(std::string_view content);
    // The entries of a provider (inline payload, or parsed content), for tests and inline providers.
    void loadEntries(const std::vector<std::string> &entries);

    std::size_t count() const;
    std::optional<std::chrono::system_clock::time_point> updatedAt() const;
    // The provider as the application lists it: "name", "type" ("Rule"), "behavior", "format", "path",
    // "count", "vehicle-type" ("HTTP", "File", "Inline"), "update-at".
    nlohmann::ordered_json info() const;

    // Splits provider content into entries (YAML "payload" list or one entry per text line).
    static std::vector<std::string> parseEntries(std::string_view content, config::RuleFormat format);

private:
    struct Content
    {
        DomainSet domains;
        CidrTable cidrs;
        std::shared_ptr<const RuleSet> rules;
        std::size_t count = 0;
    };

    std::shared_ptr<const Content> current() const;

    config::RuleProviderConfig definition_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Content> content_;
    std::optional<std::chrono::system_clock::time_point> updatedAt_;
};

} // namespace tamsk::net
