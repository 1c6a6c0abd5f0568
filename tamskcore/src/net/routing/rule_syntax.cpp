/*
 * Splits a rule line into type, payload, optional target and trailing options, and parses
 * AND/OR/NOT rules recursively into member terms. Parts are separated by commas and trimmed of
 * spaces, tabs and carriage returns. groupLength measures parenthesised groups so that commas
 * inside members are not treated as separators. Every malformed line throws badConfiguration
 * quoting the offending line.
 */
#include "net/routing/rule_syntax.h"

#include "net/io/net_error.h"

#include <algorithm>

namespace tamsk::net {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string> splitTrimmed(std::string_view text)
{
    // Always yields at least one part and keeps empty ones: "a, b," gives "a", "b" and "".
    std::vector<std::string> parts;
    for (;;) {
        auto comma = text.find(',');
        parts.emplace_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return parts;
        text.remove_prefix(comma + 1);
    }
}

[[noreturn]] void fail(std::string_view line, const std::string &reason)
{
    throwNetError(NetErrc::badConfiguration, "rule \"" + std::string(line) + "\": " + reason);
}

// The length of the balanced parenthesised group at the start of `text`.
std::size_t groupLength(std::string_view text)
{
    // Expects text to open with '('. For example, "((A,x),(B,y)),Proxy" returns 13, the end of the
    // outer group, and a group that never closes gives npos.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i + 1;
    }
    return std::string_view::npos;
}

std::vector<RuleTerm> parseMembers(std::string_view line, std::string_view group)
{
    // "((A,x),(B,y))" -> "(A,x)", "(B,y)"
    auto inner = trim(group.substr(1, group.size() - 2));
    std::vector<RuleTerm> members;
    while (!inner.empty()) {
        if (inner.front() != '(')
            fail(line, "logical rule members must be parenthesised");
        auto length = groupLength(inner);
        if (length == std::string_view::npos)
            fail(line, "unbalanced parentheses");
        // Members are parsed without a target, and each may itself be a logical rule.
        members.push_back(parseRuleLine(inner.substr(1, length - 2), false));
        inner = trim(inner.substr(length));
        if (!inner.empty()) {
            if (inner.front() != ',')
                fail(line, "logical rule members must be separated by commas");
            inner = trim(inner.substr(1));
        }
    }
    return members;
}

} // namespace

bool RuleTerm::hasOption(std::string_view option) const
{
    // Each option is compared exactly, including case.
    return std::find(options.begin(), options.end(), option) != options.end();
}

bool isLogicalRuleType(std::string_view type)
{
    return type == "AND" || type == "OR" || type == "NOT";
}

RuleTerm parseRuleLine(std::string_view rawLine, bool withTarget)
{
    auto line = trim(rawLine);
    auto comma = line.find(',');
    RuleTerm term;
    // The type is the text before the first comma; a line without a comma leaves rest empty.
    term.type = std::string(trim(line.substr(0, comma)));
    if (term.type.empty())
        fail(rawLine, "empty rule");
    auto rest = comma == std::string_view::npos ? std::string_view{} : trim(line.substr(comma + 1));

    if (term.type == "MATCH") {
        // MATCH has no payload; when a target is expected, it is the first part and anything after
        // it is ignored.
        if (withTarget) {
            auto parts = splitTrimmed(rest);
            term.target = parts.front();
            if (term.target.empty())
                fail(rawLine, "MATCH needs a target");
        }
        return term;
    }

    if (isLogicalRuleType(term.type)) {
        if (rest.empty() || rest.front() != '(')
            fail(rawLine, "logical rule needs a parenthesised member list");
        auto length = groupLength(rest);
        if (length == std::string_view::npos)
            fail(rawLine, "unbalanced parentheses");
        // The payload keeps the parenthesised group verbatim, including its outer parentheses.
        term.payload = std::string(rest.substr(0, length));
        term.members = parseMembers(rawLine, rest.substr(0, length));
        if (term.members.empty() || (term.type == "NOT" && term.members.size() != 1))
            fail(rawLine, term.type == "NOT" ? "NOT takes exactly one member" : "logical rule without members");
        auto after = trim(rest.substr(length));
        if (!after.empty()) {
            if (after.front() != ',')
                fail(rawLine, "text after the member list");
            auto parts = splitTrimmed(after.substr(1));
            std::size_t next = 0;
            // After the group, the target comes first when one is expected, and every remaining
            // part becomes an option.
            if (withTarget)
                term.target = parts[next++];
            term.options.assign(parts.begin() + static_cast<std::ptrdiff_t>(next), parts.end());
        }
        if (withTarget && term.target.empty())
            fail(rawLine, "missing target");
        return term;
    }

    auto parts = splitTrimmed(rest);
    // Example: "DOMAIN-SUFFIX,example.com,Proxy,no-resolve" gives payload example.com, target
    // Proxy and options {no-resolve}. Parsed without a target, Proxy would become the first option
    // instead.
    if (rest.empty() || parts.front().empty())
        fail(rawLine, "missing payload");
    term.payload = parts.front();
    std::size_t next = 1;
    if (withTarget) {
        if (parts.size() < 2 || parts[1].empty())
            fail(rawLine, "missing target");
        term.target = parts[next++];
    }
    term.options.assign(parts.begin() + static_cast<std::ptrdiff_t>(next), parts.end());
    return term;
}

} // namespace tamsk::net
