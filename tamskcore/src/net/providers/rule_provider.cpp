/*
 * Builds rule providers from JSON definitions and holds their entries in a form ready for
 * matching. fromJson validates a definition; load parses given text, a YAML payload list or one
 * entry per line, through parseEntries, and loadEntries compiles the entries by behavior into a
 * new Content. The Content is swapped under mutex_ as a shared pointer to const, so match and
 * count work on the snapshot current() returns and a reload never changes what a running match
 * sees. Inline providers load their payload in the constructor; the others hold an empty Content
 * until load is called.
 */
#include "net/providers/rule_provider.h"

#include "common/iso_time.h"
#include "net/io/net_error.h"

#include <yaml-cpp/yaml.h>


namespace tamsk::net {

namespace {

std::string_view trim(std::string_view text)
{
    // Casting to unsigned char keeps isspace defined for bytes above 127.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string textOf(const nlohmann::json &json, const char *key)
{
    // A missing or null key reads as empty text; any other non-string throws.
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return {};
    if (!it->is_string())
        throwNetError(NetErrc::badConfiguration, std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

} // namespace

// Errors of type system_error raised inside, those of textOf included, are thrown again prefixed
// with the provider's name.
RuleProviderDefinition RuleProviderDefinition::fromJson(const std::string &name, const nlohmann::json &json)
{
    if (!json.is_object())
        throwNetError(NetErrc::badConfiguration, "rule provider " + name + " must be an object");
    RuleProviderDefinition d;
    d.name = name;
    try {
        // type and behavior have no default: a missing value is empty text and falls through to
        // the error.
        auto type = textOf(json, "type");
        if (type == "http")
            d.vehicle = Vehicle::http;
        else if (type == "file")
            d.vehicle = Vehicle::file;
        else if (type == "inline")
            d.vehicle = Vehicle::inline_;
        else
            throwNetError(NetErrc::badConfiguration, "type \"" + type + "\" is not supported");
        auto behavior = textOf(json, "behavior");
        if (behavior == "domain")
            d.behavior = Behavior::domain;
        else if (behavior == "ipcidr")
            d.behavior = Behavior::ipcidr;
        else if (behavior == "classical")
            d.behavior = Behavior::classical;
        else
            throwNetError(NetErrc::badConfiguration, "behavior \"" + behavior + "\" is not supported");
        auto format = textOf(json, "format");
        // A missing format means YAML.
        if (format.empty() || format == "yaml")
            d.format = Format::yaml;
        else if (format == "text")
            d.format = Format::text;
        else
            throwNetError(NetErrc::badConfiguration, "format \"" + format + "\" is not supported");
        d.url = textOf(json, "url");
        d.path = textOf(json, "path");
        d.proxy = textOf(json, "proxy");
        // Only a number sets the interval; negatives become 0, and any other value keeps the
        // default.
        if (auto it = json.find("interval"); it != json.end() && it->is_number())
            d.interval = std::chrono::seconds(std::max<long long>(0, it->get<long long>()));
        if (d.vehicle == Vehicle::inline_) {
            auto payload = json.find("payload");
            if (payload == json.end() || !payload->is_array())
                throwNetError(NetErrc::badConfiguration, "inline provider needs a \"payload\" list");
            // Entries that are not strings are skipped without an error.
            for (const auto &entry : *payload)
                if (entry.is_string())
                    d.payload.push_back(entry.get<std::string>());
        }
        // Required fields are checked after all of them are read.
        if (d.vehicle == Vehicle::http && d.url.empty())
            throwNetError(NetErrc::badConfiguration, "http provider needs a \"url\"");
        if (d.vehicle == Vehicle::file && d.path.empty())
            throwNetError(NetErrc::badConfiguration, "file provider needs a \"path\"");
    } catch (const system_error &e) {
        throwNetError(NetErrc::badConfiguration, "rule provider " + name + ": " + e.what());
    }
    return d;
}

RuleProvider::RuleProvider(RuleProviderDefinition definition)
    : definition_(std::move(definition)), content_(std::make_shared<const Content>())
{
    // A bad inline entry makes the constructor throw.
    if (definition_.vehicle == RuleProviderDefinition::Vehicle::inline_)
        loadEntries(definition_.payload);
}

std::vector<std::string> RuleProvider::parseEntries(std::string_view content, RuleProviderDefinition::Format format)
{
    std::vector<std::string> entries;
    // Lines are trimmed, blank lines and lines starting with '#' dropped, and a last line without
    // a newline kept: " a.com \n#x\nb.com" gives a.com and b.com.
    if (format == RuleProviderDefinition::Format::text) {
        while (!content.empty()) {
            auto lf = content.find('\n');
            auto line = trim(content.substr(0, lf));
            if (!line.empty() && line.front() != '#')
                entries.emplace_back(line);
            if (lf == std::string_view::npos)
                break;
            content.remove_prefix(lf + 1);
        }
        return entries;
    }
    try {
        // The document must have a top-level "payload" sequence; non-scalar entries are skipped
        // and scalars trimmed.
        auto document = YAML::Load(std::string(content));
        auto payload = document["payload"];
        if (!payload || !payload.IsSequence())
            throwNetError(NetErrc::badConfiguration, "no \"payload\" list");
        for (const auto &entry : payload)
            if (entry.IsScalar()) {
                auto text = trim(entry.Scalar());
                if (!text.empty())
                    entries.emplace_back(text);
            }
    } catch (const YAML::Exception &e) {
        // YAML errors become badConfiguration, the kind every other failure here has.
        throwNetError(NetErrc::badConfiguration, std::string("bad YAML: ") + e.what());
    }
    return entries;
}

void RuleProvider::load(std::string_view content)
{
    loadEntries(parseEntries(content, definition_.format));
}

void RuleProvider::loadEntries(const std::vector<std::string> &entries)
{
    // The new Content is built aside, so a throw while compiling leaves the previous one in use.
    auto content = std::make_shared<Content>();
    using Behavior = RuleProviderDefinition::Behavior;
    switch (definition_.behavior) {
    case Behavior::domain:
        for (const auto &entry : entries)
            content->domains.add(entry);
        // The domain count is what the domain set reports, while ipcidr counts the entries as
        // given.
        content->count = content->domains.size();
        break;
    case Behavior::ipcidr:
        for (const auto &entry : entries) {
            auto cidr = Cidr::parse(entry);
            // One bad prefix fails the whole load.
            if (!cidr)
                throwNetError(NetErrc::badConfiguration, "rule provider " + definition_.name + ": bad prefix " + entry);
            content->cidrs.add(*cidr, 0);
        }
        content->count = entries.size();
        break;
    case Behavior::classical: {
        RuleCompileEnvironment environment;  // no nested providers
        std::vector<std::string> lines;
        // Entries starting with "RULE-SET," or "MATCH" are dropped before compiling, and count
        // reports only the lines kept.
        for (const auto &entry : entries)
            if (!entry.starts_with("RULE-SET,") && !entry.starts_with("MATCH"))
                lines.push_back(entry);
        content->rules = RuleSet::compile(lines, false, environment);
        content->count = lines.size();
        break;
    }
    }
    // Only the swap is locked; parsing and compiling run outside mutex_.
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    // updatedAt_ changes only when a load succeeds.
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
    using Behavior = RuleProviderDefinition::Behavior;
    switch (definition_.behavior) {
    // Domain providers match the context's host.
    case Behavior::domain: return content->domains.contains(context.host()) ? Match::yes : Match::no;
    case Behavior::ipcidr:
        // The address choice is left to the context, with membership in cidrs as the test.
        return context.matchAddress(src, noResolve, [&](const asio::ip::address &a) { return content->cidrs.contains(a); });
    case Behavior::classical: {
        // A Content without compiled rules matches nothing.
        if (!content->rules)
            return Match::no;
        auto outcome = content->rules->match(context);
        if (outcome.kind == RuleSet::Outcome::Kind::matched)
            return Match::yes;
        // needIp is passed on only when resolving is allowed; with noResolve a rule that needs an
        // address counts as no match.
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

nlohmann::ordered_json RuleProvider::info(const std::string &resolvedPath) const
{
    using Vehicle = RuleProviderDefinition::Vehicle;
    using Behavior = RuleProviderDefinition::Behavior;
    nlohmann::ordered_json json;
    json["name"] = definition_.name;
    json["type"] = "Rule";
    json["behavior"] = definition_.behavior == Behavior::domain   ? "Domain"
                       : definition_.behavior == Behavior::ipcidr ? "IPCIDR"
                                                                   : "Classical";
    // Any format other than YAML reports as text.
    json["format"] = definition_.format == RuleProviderDefinition::Format::yaml ? "YamlRule" : "TextRule";
    json["path"] = resolvedPath;
    json["count"] = count();
    json["vehicle-type"] = definition_.vehicle == Vehicle::http ? "HTTP" : definition_.vehicle == Vehicle::file ? "File" : "Inline";
    auto updated = updatedAt();
    // A provider never loaded reports the clock's epoch.
    json["update-at"] = isoUtc(updated.value_or(std::chrono::system_clock::time_point{}));
    return json;
}

} // namespace tamsk::net
