/*
 * Indexes domain rules for lookup by host. DomainRuleIndex keeps exact names and suffixes in two
 * rule-index maps and returns the lowest matching rule index. DomainSet keeps provider patterns in
 * four string maps, one per pattern kind, and answers membership only. Both walk a host's parent
 * domains by cutting one label at a time from the front. Adds store canonicalHost of the pattern,
 * but lookups use the host as given, so a host matches only in that stored form.
 */
#include "net/routing/domain_index.h"

#include "net/io/destination.h"

namespace tamsk::net {

namespace {

void keepLowest(StringIndexMap &map, std::string_view key, std::uint32_t value)
{
    // A duplicate key keeps the lowest value; DomainSet always passes 0.
    auto it = map.find(key);
    if (it == map.end())
        map.emplace(std::string(key), value);
    else if (value < it->second)
        it->second = value;
}

std::optional<std::uint32_t> find(const StringIndexMap &map, std::string_view key)
{
    if (map.empty())
        return std::nullopt;
    auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> lower(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

} // namespace

void DomainRuleIndex::addExact(std::string_view domain, std::uint32_t ruleIndex)
{
    exact_.add(canonicalHost(domain), ruleIndex);
}

void DomainRuleIndex::addSuffix(std::string_view suffix, std::uint32_t ruleIndex)
{
    // Leading dots are stripped, so ".example.com" and "example.com" register the same suffix.
    while (!suffix.empty() && suffix.front() == '.')
        suffix.remove_prefix(1);
    suffix_.add(canonicalHost(suffix), ruleIndex);
}

std::optional<std::uint32_t> DomainRuleIndex::lowest(std::string_view host, std::uint32_t minimum) const
{
    auto best = exact_.empty() ? std::nullopt : exact_.atLeast(host, minimum);
    if (suffix_.empty())
        return best;
    // "a.b.com" probes "a.b.com", then "b.com", then "com", so the whole host also counts as its
    // own suffix.
    for (std::string_view rest = host;;) {
        best = lower(best, suffix_.atLeast(rest, minimum));
        auto dot = rest.find('.');
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return best;
}

void DomainSet::add(std::string_view pattern)
{
    // A pattern that is empty after canonicalizing is ignored; count_ counts every other add,
    // duplicates included.
    auto text = canonicalHost(pattern);
    std::string_view p = text;
    if (p.empty())
        return;
    ++count_;
    if (p.starts_with("+."))
        keepLowest(withSubdomains_, p.substr(2), 0);
    else if (p.starts_with("*."))
        keepLowest(oneLabel_, p.substr(2), 0);
    else if (p.starts_with("."))
        keepLowest(subdomainsOnly_, p.substr(1), 0);
    else
        keepLowest(exact_, p, 0);
}

bool DomainSet::contains(std::string_view host) const
{
    if (host.empty())
        return false;
    // A "+.example.com" pattern matches example.com itself here.
    if (find(exact_, host) || find(withSubdomains_, host))
        return true;
    auto dot = host.find('.');
    if (dot == std::string_view::npos)
        return false;
    auto parent = host.substr(dot + 1);
    // A one-label pattern is checked against the immediate parent only: "*.example.com" matches
    // a.example.com but not a.b.example.com.
    if (find(oneLabel_, parent))
        return true;
    // Walks from the parent upward: for x.a.example.com it checks a.example.com, then example.com,
    // then com.
    for (std::string_view rest = parent;;) {
        if (find(withSubdomains_, rest) || find(subdomainsOnly_, rest))
            return true;
        auto next = rest.find('.');
        if (next == std::string_view::npos)
            return false;
        rest.remove_prefix(next + 1);
    }
}

} // namespace tamsk::net
