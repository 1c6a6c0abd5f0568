/*
 * Compiles configuration rule lines into RuleMatcher objects and defines the matchers.
 * compileRuleMatcher switches on the rule kind and checks the payload once, up front. A malformed
 * payload throws badConfiguration as the rule text followed by the reason, and AND, OR and NOT
 * compile their conditions recursively. At match time each matcher reads a MatchContext. Domain
 * matchers compare the host, and address matchers go through matchAddress, so an unknown target
 * address can yield needIp. Process and uid matchers trigger the context's one-time process
 * lookup. Kinds not carried here compile to a matcher that never matches, with a warning.
 */
#include "net/routing/rule_matcher.h"

#include "common/text.h"

#include "net/io/destination.h"
#include "net/io/net_error.h"
#include "net/routing/cidr_table.h"

#include <algorithm>
#include <charconv>
#include <regex>

namespace tamsk::net {

namespace {

// The kind's configuration name and the payload joined by a comma, used in error and warning
// texts.
std::string shown(const config::RuleLine &rule)
{
    return std::string(config::wireName(rule.kind)) + "," + rule.payload;
}

[[noreturn]] void fail(const config::RuleLine &rule, const std::string &reason)
{
    throwNetError(NetErrc::badConfiguration, shown(rule) + ": " + reason);
}

class AlwaysMatcher final : public RuleMatcher
{
public:
    Match match(MatchContext &) const override
    {
        return Match::yes;
    }
};

class NeverMatcher final : public RuleMatcher
{
public:
    Match match(MatchContext &) const override
    {
        return Match::no;
    }
};

class DomainMatcher final : public RuleMatcher
{
public:
    // The payload is canonicalized once, so matching is a plain string comparison against the
    // host.
    explicit DomainMatcher(std::string domain) : domain_(canonicalHost(domain)) {}
    Match match(MatchContext &c) const override
    {
        return c.host() == domain_ ? Match::yes : Match::no;
    }

private:
    std::string domain_;
};

class DomainSuffixMatcher final : public RuleMatcher
{
public:
    explicit DomainSuffixMatcher(std::string_view suffix)
    {
        // Leading dots are dropped, so .example.com and example.com behave alike.
        while (!suffix.empty() && suffix.front() == '.')
            suffix.remove_prefix(1);
        suffix_ = canonicalHost(suffix);
    }
    Match match(MatchContext &c) const override
    {
        const auto &host = c.host();
        if (host.size() < suffix_.size() || !host.ends_with(suffix_))
            return Match::no;
        // The suffix must start at a label boundary. With suffix example.com, the hosts
        // example.com and a.example.com match, but badexample.com does not, because the character
        // before the suffix is d, not a dot.
        return host.size() == suffix_.size() || host[host.size() - suffix_.size() - 1] == '.' ? Match::yes : Match::no;
    }

private:
    std::string suffix_;
};

class DomainKeywordMatcher final : public RuleMatcher
{
public:
    explicit DomainKeywordMatcher(std::string keyword) : keyword_(canonicalHost(keyword)) {}
    Match match(MatchContext &c) const override
    {
        // A target given as an address has an empty host, which never matches, not even an empty
        // keyword.
        return !c.host().empty() && c.host().find(keyword_) != std::string::npos ? Match::yes : Match::no;
    }

private:
    std::string keyword_;
};

class RegexMatcher final : public RuleMatcher
{
public:
    enum class Subject
    {
        host,
        processName,
        processPath
    };
    RegexMatcher(const config::RuleLine &term, Subject subject) : subject_(subject)
    {
        try {
            // Compiled without icase, so matching is case-sensitive. An expression that does not
            // compile stops the build with badConfiguration.
            regex_ = std::regex(term.payload, std::regex::ECMAScript | std::regex::optimize);
        } catch (const std::regex_error &e) {
            fail(term, std::string("bad regular expression: ") + e.what());
        }
    }
    Match match(MatchContext &c) const override
    {
        const std::string *text = nullptr;
        // Only the process subjects trigger the process lookup. A missing process or an empty
        // subject never matches.
        if (subject_ == Subject::host)
            text = &c.host();
        else if (auto *process = c.process())
            text = subject_ == Subject::processName ? &process->name : &process->path;
        if (!text || text->empty())
            return Match::no;
        return std::regex_search(*text, regex_) ? Match::yes : Match::no;
    }

private:
    std::regex regex_;
    Subject subject_;
};

class CidrMatcher final : public RuleMatcher
{
public:
    CidrMatcher(Cidr cidr, bool src, bool noResolve) : cidr_(cidr), src_(src), noResolve_(noResolve) {}
    Match match(MatchContext &c) const override
    {
        return c.matchAddress(src_, noResolve_, [&](const asio::ip::address &a) { return cidr_.contains(a); });
    }

private:
    Cidr cidr_;
    bool src_;
    bool noResolve_;
};

// IP-SUFFIX,a/n: the last n bits of the address equal those of a.
class IpSuffixMatcher final : public RuleMatcher
{
public:
    IpSuffixMatcher(const config::RuleLine &term, bool src, bool noResolve) : src_(src), noResolve_(noResolve)
    {
        auto slash = term.payload.find('/');
        error_code ec;
        // The text after the slash is the bit count; without a slash, every bit counts. A
        // malformed address leaves ec set and fails below.
        pattern_ = normalizeAddress(asio::ip::make_address(term.payload.substr(0, slash), ec));
        int maxBits = pattern_.is_v4() ? 32 : 128;
        bits_ = maxBits;
        if (!ec && slash != std::string::npos) {
            auto digits = std::string_view(term.payload).substr(slash + 1);
            // A count that is not a number, or has trailing characters as in a/8x, is marked
            // invalid.
            auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), bits_);
            if (err != std::errc() || end != digits.data() + digits.size())
                bits_ = -1;
        }
        if (ec || bits_ < 0 || bits_ > maxBits)
            fail(term, "bad address suffix");
    }
    Match match(MatchContext &c) const override
    {
        return c.matchAddress(src_, noResolve_, [&](const asio::ip::address &raw) {
            auto a = normalizeAddress(raw);
            if (a.is_v4() != pattern_.is_v4())
                return false;
            if (a.is_v4()) {
                std::uint32_t mask = bits_ == 0 ? 0 : bits_ == 32 ? ~0u : (1u << bits_) - 1;
                return ((a.to_v4().to_uint() ^ pattern_.to_v4().to_uint()) & mask) == 0;
            }
            auto x = a.to_v6().to_bytes();
            auto y = pattern_.to_v6().to_bytes();
            // Bit 0 is the lowest bit of the last byte, so 16 bits compare the last two bytes.
            for (int bit = 0; bit < bits_; ++bit) {
                int byte = 15 - bit / 8;
                int shift = bit % 8;
                if (((x[static_cast<std::size_t>(byte)] ^ y[static_cast<std::size_t>(byte)]) >> shift) & 1)
                    return false;
            }
            return true;
        });
    }

private:
    asio::ip::address pattern_;
    int bits_ = 0;
    bool src_;
    bool noResolve_;
};

class PortMatcher final : public RuleMatcher
{
public:
    enum class Which
    {
        destination,
        source,
        inbound,
        uid
    };
    PortMatcher(const config::RuleLine &term, Which which) : which_(which)
    {
        auto ranges = PortRanges::parse(term.payload);
        if (!ranges)
            fail(term, "bad port list");
        ranges_ = *ranges;
    }
    Match match(MatchContext &c) const override
    {
        const auto &m = c.metadata();
        switch (which_) {
        case Which::destination:
            return ranges_.contains(m.destinationPort) ? Match::yes : Match::no;
        case Which::source:
            return ranges_.contains(m.sourcePort) ? Match::yes : Match::no;
        case Which::inbound:
            return ranges_.contains(m.inboundPort) ? Match::yes : Match::no;
        // Uid rules reuse the port ranges. A connection whose process cannot be found never
        // matches.
        case Which::uid: {
            auto *process = c.process();
            return process && ranges_.contains(process->uid) ? Match::yes : Match::no;
        }
        }
        return Match::no;
    }

private:
    PortRanges ranges_;
    Which which_;
};

class NetworkMatcher final : public RuleMatcher
{
public:
    explicit NetworkMatcher(const config::RuleLine &term)
    {
        // Compared case-insensitively; any other word is a configuration error.
        if (equalsIgnoringCase(term.payload, "tcp"))
            network_ = Network::tcp;
        else if (equalsIgnoringCase(term.payload, "udp"))
            network_ = Network::udp;
        else
            fail(term, "network must be tcp or udp");
    }
    Match match(MatchContext &c) const override
    {
        return c.metadata().network == network_ ? Match::yes : Match::no;
    }

private:
    Network network_ = Network::tcp;
};

class ProcessMatcher final : public RuleMatcher
{
public:
    ProcessMatcher(std::string value, bool byPath) : value_(std::move(value)), byPath_(byPath) {}
    Match match(MatchContext &c) const override
    {
        auto *process = c.process();
        if (!process)
            return Match::no;
        // Exact, case-insensitive comparison with the executable's file name or its full path.
        return equalsIgnoringCase(byPath_ ? process->path : process->name, value_) ? Match::yes : Match::no;
    }

private:
    std::string value_;
    bool byPath_;
};

class InboundTypeMatcher final : public RuleMatcher
{
public:
    explicit InboundTypeMatcher(std::string type) : type_(std::move(type)) {}
    Match match(MatchContext &c) const override
    {
        return equalsIgnoringCase(c.metadata().inboundType, type_) ? Match::yes : Match::no;
    }

private:
    std::string type_;
};

bool isPrivateAddress(const asio::ip::address &raw)
{
    auto a = normalizeAddress(raw);
    // Built once, on the first call; C++ makes this static initialization thread-safe.
    static const std::vector<Cidr> ranges = [] {
        std::vector<Cidr> list;
        for (auto text :
             {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
              "192.168.0.0/16", "224.0.0.0/4", "255.255.255.255/32", "::1/128", "fc00::/7", "fe80::/10", "ff00::/8"})
            list.push_back(*Cidr::parse(text));
        return list;
    }();
    return std::any_of(ranges.begin(), ranges.end(), [&](const Cidr &c) { return c.contains(a); });
}

class GeoIpMatcher final : public RuleMatcher
{
public:
    GeoIpMatcher(std::string code, bool src, bool noResolve) : code_(std::move(code)), src_(src), noResolve_(noResolve)
    {
        // LAN and PRIVATE test the ranges in isPrivateAddress instead of asking for a country.
        lan_ = equalsIgnoringCase(code_, "LAN") || equalsIgnoringCase(code_, "PRIVATE");
    }
    Match match(MatchContext &c) const override
    {
        return c.matchAddress(src_, noResolve_, [&](const asio::ip::address &a) {
            // countryOf is empty when there is no GEOIP lookup, so a country code then never
            // matches.
            return lan_ ? isPrivateAddress(a) : equalsIgnoringCase(c.countryOf(a), code_);
        });
    }

private:
    std::string code_;
    bool lan_ = false;
    bool src_;
    bool noResolve_;
};

class GeoSiteMatcher final : public RuleMatcher
{
public:
    GeoSiteMatcher(std::string code, GeoSiteLookup lookup) : code_(std::move(code)), lookup_(std::move(lookup)) {}
    Match match(MatchContext &c) const override
    {
        // An address target has no host and never matches a site list.
        return !c.host().empty() && lookup_(code_, c.host()) ? Match::yes : Match::no;
    }

private:
    std::string code_;
    GeoSiteLookup lookup_;
};

class LogicalMatcher final : public RuleMatcher
{
public:
    enum class Kind
    {
        allOf,
        anyOf,
        noneOf
    };
    LogicalMatcher(Kind kind, std::vector<std::unique_ptr<RuleMatcher>> members)
        : kind_(kind), members_(std::move(members))
    {
    }
    Match match(MatchContext &c) const override
    {
        // needIp members are skipped but remembered. A decisive answer from another member still
        // wins, and only when none comes is the whole rule needIp. For example, AND(needIp, no) is
        // no, while AND(needIp, yes) is needIp.
        bool undecided = false;
        for (const auto &member : members_) {
            auto result = member->match(c);
            if (result == Match::needIp) {
                undecided = true;
                continue;
            }
            if (kind_ == Kind::allOf && result == Match::no)
                return Match::no;
            // anyOf stops at the first yes, and noneOf (NOT) turns any yes into no.
            if (kind_ != Kind::allOf && result == Match::yes)
                return kind_ == Kind::anyOf ? Match::yes : Match::no;
        }
        if (undecided)
            return Match::needIp;
        // With every member decided and none decisive, OR gives no, while AND and NOT give yes.
        return kind_ == Kind::anyOf ? Match::no : Match::yes;
    }

private:
    Kind kind_;
    std::vector<std::unique_ptr<RuleMatcher>> members_;
};

class RuleSetMatcher final : public RuleMatcher
{
public:
    RuleSetMatcher(std::shared_ptr<const RuleSetSource> source, bool src, bool noResolve)
        : source_(std::move(source)), src_(src), noResolve_(noResolve)
    {
    }
    Match match(MatchContext &c) const override
    {
        // The provider decides the match itself, using this line's src and noResolve flags.
        return source_->match(c, src_, noResolve_);
    }

private:
    std::shared_ptr<const RuleSetSource> source_;
    bool src_;
    bool noResolve_;
};

std::unique_ptr<RuleMatcher> unsupported(const config::RuleLine &term, const RuleCompileEnvironment &environment)
{
    // The warning list is optional. The rule is kept but never matches.
    if (environment.warnings)
        environment.warnings->push_back(shown(term) + " is not supported here and never matches");
    return std::make_unique<NeverMatcher>();
}

} // namespace

std::optional<PortRanges> PortRanges::parse(std::string_view text)
{
    PortRanges result;
    auto number = [](std::string_view digits, std::uint32_t &value) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
    };
    while (!text.empty()) {
        // Items are separated by / or , and each item is a number or low-high, so 80/443,8000-8080
        // gives three ranges. An empty item between separators, a reversed range, or trailing
        // characters reject the whole list.
        auto slash = text.find_first_of("/,");
        auto item = text.substr(0, slash);
        auto dash = item.find('-');
        std::uint32_t low = 0, high = 0;
        if (dash == std::string_view::npos) {
            if (!number(item, low))
                return std::nullopt;
            high = low;
        } else if (!number(item.substr(0, dash), low) || !number(item.substr(dash + 1), high) || high < low) {
            return std::nullopt;
        }
        result.ranges_.emplace_back(low, high);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    // An empty text gives no ranges and is rejected.
    if (result.ranges_.empty())
        return std::nullopt;
    return result;
}

bool PortRanges::contains(std::uint32_t value) const
{
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [&](const auto &range) { return value >= range.first && value <= range.second; });
}

std::unique_ptr<RuleMatcher> compileRuleMatcher(const config::RuleLine &rule, const RuleCompileEnvironment &environment)
{
    using config::RuleKind;
    // The address side comes from the line's own flag, or from the kind for the source variants
    // below.
    const auto src = rule.src;
    const auto noResolve = rule.noResolve;
    const auto logical = [&](LogicalMatcher::Kind kind) -> std::unique_ptr<RuleMatcher> {
        std::vector<std::unique_ptr<RuleMatcher>> members;
        for (const auto &condition : rule.conditions)
            members.push_back(compileRuleMatcher(condition, environment));
        return std::make_unique<LogicalMatcher>(kind, std::move(members));
    };
    switch (rule.kind) {
    case RuleKind::Match:
        return std::make_unique<AlwaysMatcher>();
    case RuleKind::Domain:
        return std::make_unique<DomainMatcher>(rule.payload);
    case RuleKind::DomainSuffix:
        return std::make_unique<DomainSuffixMatcher>(rule.payload);
    case RuleKind::DomainKeyword:
        return std::make_unique<DomainKeywordMatcher>(rule.payload);
    case RuleKind::DomainRegex:
        return std::make_unique<RegexMatcher>(rule, RegexMatcher::Subject::host);
    case RuleKind::IpCidr:
    case RuleKind::IpCidr6:
    case RuleKind::SrcIpCidr: {
        auto cidr = Cidr::parse(rule.payload);
        if (!cidr)
            fail(rule, "bad address prefix");
        return std::make_unique<CidrMatcher>(*cidr, src || rule.kind == RuleKind::SrcIpCidr, noResolve);
    }
    case RuleKind::IpSuffix:
    case RuleKind::SrcIpSuffix:
        return std::make_unique<IpSuffixMatcher>(rule, src || rule.kind == RuleKind::SrcIpSuffix, noResolve);
    case RuleKind::DstPort:
        return std::make_unique<PortMatcher>(rule, PortMatcher::Which::destination);
    case RuleKind::SrcPort:
        return std::make_unique<PortMatcher>(rule, PortMatcher::Which::source);
    case RuleKind::InPort:
        return std::make_unique<PortMatcher>(rule, PortMatcher::Which::inbound);
    case RuleKind::Uid:
        return std::make_unique<PortMatcher>(rule, PortMatcher::Which::uid);
    case RuleKind::Network:
        return std::make_unique<NetworkMatcher>(rule);
    case RuleKind::ProcessName:
        return std::make_unique<ProcessMatcher>(rule.payload, false);
    case RuleKind::ProcessPath:
        return std::make_unique<ProcessMatcher>(rule.payload, true);
    case RuleKind::ProcessNameRegex:
        return std::make_unique<RegexMatcher>(rule, RegexMatcher::Subject::processName);
    case RuleKind::ProcessPathRegex:
        return std::make_unique<RegexMatcher>(rule, RegexMatcher::Subject::processPath);
    case RuleKind::InType:
        return std::make_unique<InboundTypeMatcher>(rule.payload);
    case RuleKind::GeoIp:
    case RuleKind::SrcGeoIp:
        return std::make_unique<GeoIpMatcher>(rule.payload, src || rule.kind == RuleKind::SrcGeoIp, noResolve);
    case RuleKind::RuleSet: {
        // Without a provider lookup in the environment, RULE-SET lines are refused.
        if (!environment.providers)
            fail(rule, "RULE-SET is not allowed here");
        auto source = environment.providers(rule.payload);
        if (!source)
            fail(rule, "unknown rule provider");
        return std::make_unique<RuleSetMatcher>(std::move(source), src, noResolve);
    }
    case RuleKind::And:
        return logical(LogicalMatcher::Kind::allOf);
    case RuleKind::Or:
        return logical(LogicalMatcher::Kind::anyOf);
    case RuleKind::Not:
        return logical(LogicalMatcher::Kind::noneOf);
    case RuleKind::Geosite:
        // Without site data, GEOSITE lines compile but never match, and a warning is added.
        if (environment.geoSite)
            return std::make_unique<GeoSiteMatcher>(rule.payload, environment.geoSite);
        return unsupported(rule, environment);
    case RuleKind::IpAsn:
    case RuleKind::SrcIpAsn:
    case RuleKind::InUser:
    case RuleKind::InName:
    case RuleKind::Dscp:
    case RuleKind::SubRule:
        return unsupported(rule, environment);
    }
    // Reached only for a kind outside the cases above.
    fail(rule, "unknown rule type");
}

} // namespace tamsk::net
