#pragma once

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::config {

enum class RuleKind
{
    Domain,
    DomainSuffix,
    DomainKeyword,
    DomainRegex,
    Geosite,
    IpCidr,
    IpCidr6,
    IpSuffix,
    IpAsn,
    GeoIp,
    SrcGeoIp,
    SrcIpAsn,
    SrcIpCidr,
    SrcIpSuffix,
    DstPort,
    SrcPort,
    InPort,
    InType,
    InUser,
    InName,
    ProcessPath,
    ProcessPathRegex,
    ProcessName,
    ProcessNameRegex,
    Uid,
    Network,
    Dscp,
    RuleSet,
    And,
    Or,
    Not,
    SubRule,
    Match,
};

// One rule line split into its parts: "TYPE,payload,target[,no-resolve][,src]".
struct RuleLine
{
    RuleKind kind = RuleKind::Match;
    // The match content; for RULE-SET the rule provider's name; for AND, OR, NOT and SUB-RULE the
    // parenthesised conditions. Empty for MATCH.
    std::string payload;
    // The proxy or group that takes the connection; for SUB-RULE the sub-rule's name.
    std::string target;
    bool noResolve = false;
    bool src = false;
    std::string text; // the line as written
    // AND, OR and NOT: their conditions, in order; SUB-RULE: its one condition. Conditions have no target.
    std::vector<RuleLine> conditions;
};

std::string_view wireName(RuleKind kind);
std::optional<RuleKind> parseRuleKind(std::string_view word); // exact, with case

// Splits and checks one line: the rule type, the form of its payload and a target. Whether the target,
// rule provider or sub-rule exists is checked by the caller, which knows the configuration.
Result<RuleLine> parseRuleLine(std::string_view line);

// A rule without a target, "TYPE,payload[,no-resolve][,src]": a line of a classical rule provider. Checked like
// a condition of a logical rule (MATCH and SUB-RULE are refused).
Result<RuleLine> parseRuleCondition(std::string_view text);

// The conditions inside a logical rule's payload, "((DOMAIN,a),(NETWORK,UDP))", each checked like a
// rule without a target. Sets `error` and returns nothing on a fault.
std::vector<std::string> splitConditions(std::string_view payload, std::string &error);

} // namespace tamsk::config
