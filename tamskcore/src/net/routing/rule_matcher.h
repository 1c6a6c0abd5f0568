#pragma once

#include "config/rule_line.h"
#include "net/routing/match_context.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamsk::net {

// One rule without its target.
class RuleMatcher
{
public:
    virtual ~RuleMatcher() = default;
    virtual Match match(MatchContext &context) const = 0;
};

// The content of a rule provider as RULE-SET rules see it.
class RuleSetSource
{
public:
    virtual ~RuleSetSource() = default;
    virtual Match match(MatchContext &context, bool src, bool noResolve) const = 0;
};

using RuleProviderLookup = std::function<std::shared_ptr<const RuleSetSource>(const std::string &name)>;

struct RuleCompileEnvironment
{
    RuleProviderLookup providers;                 // for RULE-SET; without it RULE-SET is refused
    GeoSiteLookup geoSite;                        // for GEOSITE; without it GEOSITE never matches
    std::vector<std::string> *warnings = nullptr; // rules that can never match here (e.g. GEOSITE)
};

// Builds the matcher of one rule, as the configuration parsed and checked it. Rule types this core cannot
// evaluate (IP-ASN, SUB-RULE, GEOSITE without site lists, ...) become matchers that never match, with a warning; what
// the checks cannot see (a regular expression that does not compile, an unknown rule provider) throws
// system_error(NetErrc::badConfiguration).
std::unique_ptr<RuleMatcher> compileRuleMatcher(const config::RuleLine &rule,
                                                const RuleCompileEnvironment &environment);

// Port lists of DST-PORT, SRC-PORT, IN-PORT and UID: "443", "8000-9000", "80/443/8000-9000".
class PortRanges
{
public:
    static std::optional<PortRanges> parse(std::string_view text);
    bool contains(std::uint32_t value) const;

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
};

} // namespace tamsk::net
