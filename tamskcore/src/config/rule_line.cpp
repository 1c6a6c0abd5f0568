/*
 * Parses rule lines, "TYPE,payload,target[,no-resolve][,src]", and rules without a target into
 * RuleLine values, checking only the form of each payload. parseRuleLine splits a line on commas
 * and rebuilds the payload. parseRuleCondition and nested conditions go through readCondition,
 * which strips trailing flags. Both paths end in checkPayload, which dispatches on the kind.
 * Logical kinds and SUB-RULE recurse through checkLogical, splitConditions and checkCondition,
 * appending each parsed condition to its parent's conditions. Faults travel as strings, with empty
 * meaning success, and the public functions wrap them in failure().
 */
#include "config/rule_line.h"

#include "common/text.h"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <charconv>
#include <cstdint>

namespace tamsk::config {
namespace {

// The size 33 must match the number of entries. Both lookups scan this table, and matching is
// exact and case-sensitive.
constexpr std::array<std::pair<RuleKind, std::string_view>, 33> ruleKinds{{
    {RuleKind::Domain, "DOMAIN"},
    {RuleKind::DomainSuffix, "DOMAIN-SUFFIX"},
    {RuleKind::DomainKeyword, "DOMAIN-KEYWORD"},
    {RuleKind::DomainRegex, "DOMAIN-REGEX"},
    {RuleKind::Geosite, "GEOSITE"},
    {RuleKind::IpCidr, "IP-CIDR"},
    {RuleKind::IpCidr6, "IP-CIDR6"},
    {RuleKind::IpSuffix, "IP-SUFFIX"},
    {RuleKind::IpAsn, "IP-ASN"},
    {RuleKind::GeoIp, "GEOIP"},
    {RuleKind::SrcGeoIp, "SRC-GEOIP"},
    {RuleKind::SrcIpAsn, "SRC-IP-ASN"},
    {RuleKind::SrcIpCidr, "SRC-IP-CIDR"},
    {RuleKind::SrcIpSuffix, "SRC-IP-SUFFIX"},
    {RuleKind::DstPort, "DST-PORT"},
    {RuleKind::SrcPort, "SRC-PORT"},
    {RuleKind::InPort, "IN-PORT"},
    {RuleKind::InType, "IN-TYPE"},
    {RuleKind::InUser, "IN-USER"},
    {RuleKind::InName, "IN-NAME"},
    {RuleKind::ProcessPath, "PROCESS-PATH"},
    {RuleKind::ProcessPathRegex, "PROCESS-PATH-REGEX"},
    {RuleKind::ProcessName, "PROCESS-NAME"},
    {RuleKind::ProcessNameRegex, "PROCESS-NAME-REGEX"},
    {RuleKind::Uid, "UID"},
    {RuleKind::Network, "NETWORK"},
    {RuleKind::Dscp, "DSCP"},
    {RuleKind::RuleSet, "RULE-SET"},
    {RuleKind::And, "AND"},
    {RuleKind::Or, "OR"},
    {RuleKind::Not, "NOT"},
    {RuleKind::SubRule, "SUB-RULE"},
    {RuleKind::Match, "MATCH"},
}};

// A top-level payload starts at depth 0, and each parenthesised condition adds one. checkLogical
// refuses anything deeper than 16.
constexpr std::size_t maxConditionDepth = 16;

// The whole text must be an unsigned decimal no larger than max. Signs, spaces, an empty text,
// trailing characters and uint64 overflow all fail; for example, "80 " is rejected because the
// space is left over.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t max)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// "80", "8000-9000", "80/443/8000-9000"
bool isNumberList(std::string_view text, std::uint64_t min, std::uint64_t max)
{
    // Each '/'-separated item is either a number or "low-high" with min <= low <= high <= max. For
    // example, "8000-9000" passes, while "9000-8000" fails.
    for (const auto &item : splitOn(text, '/')) {
        const auto dash = item.find('-');
        if (dash == std::string::npos) {
            const auto value = number(item, max);
            if (!value || *value < min)
                return false;
            continue;
        }
        // The split is at the first dash, so "1-2-3" leaves "2-3" as the high part, which number()
        // rejects.
        const auto low = number(std::string_view(item).substr(0, dash), max);
        const auto high = number(std::string_view(item).substr(dash + 1), max);
        if (!low || !high || *low < min || *low > *high)
            return false;
    }
    return true;
}

bool isCidr(std::string_view text)
{
    const auto slash = text.find('/');
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(text.substr(0, slash)), ec);
    if (ec)
        return false;
    if (slash == std::string_view::npos)
        return true;
    return number(text.substr(slash + 1), address.is_v4() ? 32 : 128).has_value();
}

// Declared ahead because checkPayload and the condition readers call each other recursively.
std::string checkPayload(RuleKind kind, std::string_view payload, std::size_t depth, std::vector<RuleLine> &conditions);

// "TYPE,payload[,no-resolve][,src]" without a target: a condition of a logical rule, or a line of a classical rule
// provider. `shownAs` is how a fault quotes it.
std::string readCondition(std::string_view text, std::string_view shownAs, std::size_t depth, RuleLine &rule)
{
    // The condition is kept as given, without its surrounding parentheses.
    rule.text = std::string(text);
    const auto comma = text.find(',');
    const auto typeWord = trimmed(text.substr(0, comma));
    const auto kind = parseRuleKind(typeWord);
    if (!kind)
        return "unknown rule type " + inQuotes(typeWord) + " in condition " + inQuotes(shownAs);
    // MATCH and SUB-RULE are refused here, so neither can appear nested or as a provider line.
    if (*kind == RuleKind::Match || *kind == RuleKind::SubRule)
        return inQuotes(typeWord) + " cannot be a condition";
    rule.kind = *kind;
    // With no comma, the payload is empty, and most kinds then fail in checkPayload.
    std::string_view payload = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // A condition may carry the same flags as a rule line.
    for (auto last = payload.rfind(','); last != std::string_view::npos; last = payload.rfind(',')) {
        // Flags come off the end one at a time until a word is not a flag.
        // "DOMAIN,a.com,no-resolve,src" leaves "a.com" with both flags set, while a flag word
        // followed by something else stays in the payload.
        const auto flag = trimmed(payload.substr(last + 1));
        if (flag == "no-resolve")
            rule.noResolve = true;
        else if (flag == "src")
            rule.src = true;
        else
            break;
        payload = payload.substr(0, last);
    }
    rule.payload = std::string(trimmed(payload));
    return checkPayload(rule.kind, rule.payload, depth, rule.conditions);
}

// "(TYPE,payload)" inside a logical rule or a SUB-RULE.
std::string checkCondition(std::string_view condition, std::size_t depth, std::vector<RuleLine> &conditions)
{
    // The inner text without the parentheses is read one level deeper; the parenthesised form is
    // what a fault quotes.
    if (condition.size() < 2 || condition.front() != '(' || condition.back() != ')')
        return "condition " + inQuotes(condition) + " must be written in parentheses";
    RuleLine rule;
    if (auto fault = readCondition(condition.substr(1, condition.size() - 2), condition, depth + 1, rule);
        !fault.empty())
        return fault;
    conditions.push_back(std::move(rule));
    return {};
}

std::string checkLogical(std::string_view payload, std::size_t depth, bool single, std::vector<RuleLine> &conditions)
{
    // Checked on entry, so nesting ends before splitting text that is too deep.
    if (depth > maxConditionDepth)
        return "logical rules nest too deeply";
    std::string error;
    const auto texts = splitConditions(payload, error);
    if (!error.empty())
        return error;
    // AND and OR accept any number of conditions, but at least one, since splitConditions faults
    // on none.
    if (single && texts.size() != 1)
        return "NOT takes exactly one condition";
    // The first faulty condition ends the check. Conditions parsed before it stay in the vector,
    // but the returned fault rejects the rule.
    for (const auto &condition : texts)
        if (auto fault = checkCondition(condition, depth, conditions); !fault.empty())
            return fault;
    return {};
}

std::string checkPayload(RuleKind kind, std::string_view payload, std::size_t depth, std::vector<RuleLine> &conditions)
{
    // Turns a passing check into the empty string and a failing one into the message with the
    // payload quoted.
    const auto need = [&](bool ok, std::string_view what) -> std::string {
        return ok ? std::string{} : std::string(what) + ", got " + inQuotes(payload);
    };
    switch (kind) {
    case RuleKind::Match:
        // A line such as "MATCH,DIRECT" has two words, so its payload is empty.
        return payload.empty() ? std::string{} : "MATCH takes only a target";
    case RuleKind::IpCidr:
    case RuleKind::IpCidr6:
    case RuleKind::IpSuffix:
    case RuleKind::SrcIpCidr:
    case RuleKind::SrcIpSuffix:
        return need(isCidr(payload), "expected an IP address with a prefix length such as 10.0.0.0/8");
    case RuleKind::IpAsn:
    case RuleKind::SrcIpAsn:
        // AS numbers may go up to UINT32_MAX.
        return need(number(payload, UINT32_MAX).has_value(), "expected an AS number");
    case RuleKind::DstPort:
    case RuleKind::SrcPort:
    case RuleKind::InPort:
        return need(isNumberList(payload, 0, 65535), "expected ports or port ranges such as 80/443/8000-9000");
    case RuleKind::Uid:
        return need(isNumberList(payload, 0, UINT32_MAX), "expected user ids or ranges");
    case RuleKind::Dscp:
        return need(isNumberList(payload, 0, 63), "expected DSCP values from 0 to 63");
    case RuleKind::Network:
        return need(equalsIgnoringCase(payload, "tcp") || equalsIgnoringCase(payload, "udp"), "expected tcp or udp");
    case RuleKind::And:
    case RuleKind::Or:
    case RuleKind::Not:
        return checkLogical(payload, depth, kind == RuleKind::Not, conditions);
    case RuleKind::SubRule:
        // A SUB-RULE payload is a single parenthesised condition, not a list.
        return checkCondition(payload, depth, conditions);
    default:
        // All other kinds only need a non-empty payload; their content is not checked here.
        return need(!payload.empty(), "expected a value");
    }
}

} // namespace

std::string_view wireName(RuleKind kind)
{
    for (const auto &[k, name] : ruleKinds)
        if (k == kind)
            return name;
    // Empty for a kind that has no entry in the table.
    return {};
}

std::optional<RuleKind> parseRuleKind(std::string_view word)
{
    for (const auto &[k, name] : ruleKinds)
        if (name == word)
            return k;
    return std::nullopt;
}

std::vector<std::string> splitConditions(std::string_view payload, std::string &error)
{
    std::vector<std::string> conditions;
    // The outer parentheses are required and removed before the scan.
    if (payload.size() < 2 || payload.front() != '(' || payload.back() != ')') {
        error =
            "expected conditions in parentheses such as ((DOMAIN,example.com),(NETWORK,UDP)), got " + inQuotes(payload);
        return {};
    }
    const auto inner = payload.substr(1, payload.size() - 2);
    // level counts open parentheses; a condition runs from a '(' at level 0 to the ')' that brings
    // level back to 0. Commas inside it are kept.
    int level = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '(') {
            if (level == 0)
                start = i;
            ++level;
        } else if (c == ')') {
            // An unmatched ')' stops the scan with level at -1, which the check below reports as
            // unbalanced.
            if (--level < 0)
                break;
            if (level == 0)
                conditions.emplace_back(inner.substr(start, i - start + 1));
        } else if (level == 0 && c != ',' && c != ' ') {
            error = "unexpected " + inQuotes(inner.substr(i, 1)) + " between conditions in " + inQuotes(payload);
            return {};
        }
    }
    if (level != 0) {
        error = "unbalanced parentheses in " + inQuotes(payload);
        return {};
    }
    // "()" sets this error and returns an empty list.
    if (conditions.empty())
        error = "no condition in " + inQuotes(payload);
    return conditions;
}

Result<RuleLine> parseRuleLine(std::string_view line)
{
    RuleLine rule;
    rule.text = std::string(line);
    // The words other than the flags, trimmed: the type, the payload's words (joined again by commas), the
    // target. Split as views, as a profile may hold a hundred thousand lines.
    std::string_view typeWord;
    std::string_view lastWord;
    std::size_t words = 0;
    // A word equal to "no-resolve" or "src" becomes a flag wherever it appears, even inside a
    // payload.
    for (std::size_t start = 0;;) {
        const auto comma = line.find(',', start);
        const auto word =
            trimmed(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (word == "no-resolve") {
            rule.noResolve = true;
        } else if (word == "src") {
            rule.src = true;
        } else {
            if (words == 0) {
                typeWord = word;
            } else {
                // Commas are put back between payload words, which are trimmed.
                // "AND,((DOMAIN,a),(NETWORK,UDP)),P" rebuilds "((DOMAIN,a),(NETWORK,UDP))", and a
                // space after a comma is lost.
                if (words >= 3)
                    rule.payload += ',';
                if (words >= 2)
                    rule.payload += lastWord;
                lastWord = word;
            }
            ++words;
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Counts only non-flag words, so "MATCH" alone fails.
    if (words < 2)
        return failure("rule " + inQuotes(line) + " needs a type and a target");
    const auto kind = parseRuleKind(typeWord);
    if (!kind)
        return failure("rule " + inQuotes(line) + ": unknown rule type " + inQuotes(typeWord));
    rule.kind = *kind;
    rule.target = std::string(lastWord);
    // A trailing comma, as in "DOMAIN,a.com,", leaves an empty last word.
    if (rule.target.empty())
        return failure("rule " + inQuotes(line) + " has an empty target");
    if (auto fault = checkPayload(rule.kind, rule.payload, 0, rule.conditions); !fault.empty())
        return failure("rule " + inQuotes(line) + ": " + fault);
    return rule;
}

Result<RuleLine> parseRuleCondition(std::string_view text)
{
    RuleLine rule;
    // The trimmed text is parsed, but faults quote the text as given.
    if (auto fault = readCondition(trimmed(text), text, 0, rule); !fault.empty())
        return failure(fault);
    return rule;
}

} // namespace tamsk::config
