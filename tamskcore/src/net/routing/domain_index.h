#pragma once

#include "net/routing/rule_index_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tamsk::net {

struct TransparentStringHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept
    {
        return std::hash<std::string_view>{}(text);
    }
};

using StringIndexMap = std::unordered_map<std::string, std::uint32_t, TransparentStringHash, std::equal_to<>>;

// The DOMAIN and DOMAIN-SUFFIX rules of a list as two hash tables. A host is looked up once as a whole and
// once per parent domain (label boundaries), so the cost follows the host's label count, not the number of
// rules. The lowest rule index among the hits is the rule that a rule-by-rule scan would have hit first.
class DomainRuleIndex
{
public:
    void addExact(std::string_view domain, std::uint32_t ruleIndex);
    void addSuffix(std::string_view suffix, std::uint32_t ruleIndex);
    // The lowest rule index at or above `minimum` whose domain or suffix covers `host`.
    std::optional<std::uint32_t> lowest(std::string_view host, std::uint32_t minimum = 0) const;
    std::size_t size() const
    {
        return exact_.size() + suffix_.size();
    }

private:
    using Map = RuleIndexMap<std::string, TransparentStringHash, std::equal_to<>>;
    Map exact_;
    Map suffix_;
};

// The domains of a rule provider with the behaviour "domain": "example.com" (that name only),
// "+.example.com" (the name and every subdomain), ".example.com" (subdomains only), "*.example.com" (exactly
// one more label). Other wildcards are taken literally.
class DomainSet
{
public:
    void add(std::string_view pattern);
    bool contains(std::string_view host) const;
    std::size_t size() const
    {
        return count_;
    }

private:
    StringIndexMap exact_;
    StringIndexMap withSubdomains_;
    StringIndexMap subdomainsOnly_;
    StringIndexMap oneLabel_;
    std::size_t count_ = 0;
};

} // namespace tamsk::net
