#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// One rule of the dialect split into its parts: "TYPE,payload,target[,option...]". Inside logical rules
// ("AND,((DOMAIN,a),(NETWORK,tcp)),Proxy") and in the lines of classical rule providers a rule has no
// target.
struct RuleTerm
{
    std::string type;     // as written, e.g. "DOMAIN-SUFFIX"
    std::string payload;  // for AND/OR/NOT the parenthesised member list as written
    std::string target;
    std::vector<std::string> options;  // "no-resolve", "src", ...
    std::vector<RuleTerm> members;     // AND/OR/NOT

    bool hasOption(std::string_view option) const;
};

bool isLogicalRuleType(std::string_view type);

// Throws system_error(NetErrc::badConfiguration) with the reason for a line that cannot be split.
RuleTerm parseRuleLine(std::string_view line, bool withTarget);

} // namespace tamsk::net
