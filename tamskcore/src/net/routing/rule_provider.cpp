/*
 * Holds the current content of one rule provider and answers RULE-SET queries against it.
 * parseEntries splits raw text or YAML into entries. load and loadEntries then build a fresh
 * Content for the provider's behavior: a domain set, a prefix table or a compiled RuleSet. They
 * publish it under the mutex. match takes a shared pointer to whatever Content is current, so a
 * concurrent reload cannot change the data in the middle of a match. count, updatedAt and info
 * report on the published state.
 */
#include "net/routing/rule_provider.h"

#include "common/iso_time.h"
#include "common/text.h"
#include "config/fields.h"
#include "config/yaml_json.h"
#include "net/io/net_error.h"

namespace tamsk::net {

RuleProvider::RuleProvider(config::RuleProviderConfig definition)
    : definition_(std::move(definition)), content_(std::make_shared<const Content>())
{
    if (definition_.format == config::RuleFormat::Mrs)
        throwNetError(NetErrc::badConfiguration,
                      "rule provider " + definition_.name + ": format \"mrs\" is not supported");
    // Inline providers carry their entries in the definition, so they are usable at once; other
    // vehicles wait for a call to load.
    if (definition_.vehicle == config::ProviderVehicle::Inline)
        loadEntries(definition_.payload);
}

std::vector<std::string> RuleProvider::parseEntries(std::string_view content, config::RuleFormat format)
{
    std::vector<std::string> entries;
    if (format == config::RuleFormat::Text) {
        // Text format takes one entry per line, trimmed, and drops blank lines and lines starting
        // with '#'. A last line without a newline is still taken before the npos break.
        while (!content.empty()) {
            auto lf = content.find('\n');
            auto line = trimmed(content.substr(0, lf));
            if (!line.empty() && line.front() != '#')
                entries.emplace_back(line);
            if (lf == std::string_view::npos)
                break;
            content.remove_prefix(lf + 1);
        }
        return entries;
    }
    Json document;
    try {
        document = config::yamlToJson(content);
    } catch (const config::YamlError &e) {
        throwNetError(NetErrc::badConfiguration, std::string("bad YAML: ") + e.what());
    }
    // Anything but a mapping with a "payload" list is refused, for example a bare YAML list.
    // Non-scalar entries and entries that are empty after trimming are skipped.
    const auto payload = document.is_object() ? document.find("payload") : document.end();
    if (payload == document.end() || !payload->is_array())
        throwNetError(NetErrc::badConfiguration, "no \"payload\" list");
    for (const auto &entry : *payload)
        if (const auto text = config::scalarText(entry); text && !trimmed(*text).empty())
            entries.emplace_back(trimmed(*text));
    return entries;
}

void RuleProvider::load(std::string_view content)
{
    loadEntries(parseEntries(content, definition_.format));
}

void RuleProvider::loadEntries(const std::vector<std::string> &entries)
{
    // The whole Content is built before the lock is taken, so if an entry throws, the previously
    // published content stays current and updatedAt is unchanged.
    auto content = std::make_shared<Content>();
    using config::RuleBehavior;
    switch (definition_.behavior) {
    case RuleBehavior::Domain:
        for (const auto &entry : entries)
            content->domains.add(entry);
        // The count comes from what the set holds rather than from how many entries were given.
        content->count = content->domains.size();
        break;
    case RuleBehavior::IpCidr:
        for (const auto &entry : entries) {
            auto cidr = Cidr::parse(entry);
            if (!cidr)
                throwNetError(NetErrc::badConfiguration, "rule provider " + definition_.name + ": bad prefix " + entry);
            content->cidrs.add(*cidr, 0);
        }
        content->count = entries.size();
        break;
    case RuleBehavior::Classical: {
        // The environment is empty, so it has no provider lookup and nested RULE-SET references
        // cannot be resolved inside a provider.
        RuleCompileEnvironment environment; // no nested providers
        std::vector<config::RuleLine> lines;
        for (const auto &entry : entries) {
            // RULE-SET and MATCH lines are dropped without an error rather than compiled, so count
            // reflects only the remaining conditions.
            if (entry.starts_with("RULE-SET,") || entry.starts_with("MATCH"))
                continue;
            auto parsed = config::parseRuleCondition(entry);
            if (!parsed)
                throwNetError(NetErrc::badConfiguration, "rule provider " + definition_.name + ": " + parsed.fault());
            lines.push_back(std::move(*parsed));
        }
        content->rules = RuleSet::compile(lines, environment);
        content->count = lines.size();
        break;
    }
    }
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    updatedAt_ = std::chrono::system_clock::now();
}

std::shared_ptr<const RuleProvider::Content> RuleProvider::current() const
{
    std::lock_guard lock(mutex_);
    return content_;
}

Match RuleProvider::match(MatchContext &context, bool src, bool noResolve) const
{
    auto content = current();
    using config::RuleBehavior;
    switch (definition_.behavior) {
    case RuleBehavior::Domain:
        return content->domains.contains(context.host()) ? Match::yes : Match::no;
    case RuleBehavior::IpCidr:
        return context.matchAddress(src, noResolve,
                                    [&](const asio::ip::address &a) { return content->cidrs.contains(a); });
    case RuleBehavior::Classical: {
        // Only Classical content built by loadEntries has rules; the initial empty Content has
        // none and matches nothing.
        if (!content->rules)
            return Match::no;
        auto outcome = content->rules->match(context);
        if (outcome.kind == RuleSet::Outcome::Kind::matched)
            return Match::yes;
        // An undecided address need is reported only when resolving is allowed; with noResolve it
        // counts as no match.
        return outcome.kind == RuleSet::Outcome::Kind::needIp && !noResolve ? Match::needIp : Match::no;
    }
    }
    return Match::no;
}

std::size_t RuleProvider::count() const
{
    return current()->count;
}

std::optional<std::chrono::system_clock::time_point> RuleProvider::updatedAt() const
{
    std::lock_guard lock(mutex_);
    return updatedAt_;
}

nlohmann::ordered_json RuleProvider::info() const
{
    using config::ProviderVehicle;
    using config::RuleBehavior;
    nlohmann::ordered_json json;
    json["name"] = definition_.name;
    json["type"] = "Rule";
    json["behavior"] = definition_.behavior == RuleBehavior::Domain   ? "Domain"
                       : definition_.behavior == RuleBehavior::IpCidr ? "IPCIDR"
                                                                      : "Classical";
    json["format"] = definition_.format == config::RuleFormat::Yaml ? "YamlRule" : "TextRule";
    json["path"] = definition_.path.string();
    json["count"] = count();
    json["vehicle-type"] = definition_.vehicle == ProviderVehicle::Http   ? "HTTP"
                           : definition_.vehicle == ProviderVehicle::File ? "File"
                                                                          : "Inline";
    auto updated = updatedAt();
    // A provider that never loaded reports the clock's epoch.
    json["update-at"] = isoUtc(updated.value_or(std::chrono::system_clock::time_point{}));
    return json;
}

} // namespace tamsk::net
