/*
 * Compiles an ordered rule list into grouped indexes and answers "first matching rule" queries
 * over it. compile puts DOMAIN and DOMAIN-SUFFIX rules into one domain index. It puts prefix rules
 * into one CidrTable for each source and no-resolve pair, and everything else into singles built
 * by compileRuleMatcher, all keyed by list position. match asks each index for its lowest hit at
 * or after the start and keeps the earliest in Earliest. It then walks only the singles that lie
 * before that hit.
 */
#include "net/routing/rule_set.h"

#include "net/io/net_error.h"

#include <algorithm>

namespace tamsk::net {

namespace {

using config::RuleKind;

bool isCidrRule(const config::RuleLine &rule)
{
    return rule.kind == RuleKind::IpCidr || rule.kind == RuleKind::IpCidr6 || rule.kind == RuleKind::SrcIpCidr;
}

bool cidrSrc(const config::RuleLine &rule)
{
    // A SRC-IP-CIDR rule, or any prefix rule flagged src, tests the source address instead of the
    // destination.
    return rule.kind == RuleKind::SrcIpCidr || rule.src;
}

// The earlier of a first match or an address need, found so far.
struct Earliest
{
    RuleSet::Outcome outcome;

    bool before(std::size_t index) const
    {
        // While nothing has been found yet, every index counts as earlier.
        return outcome.kind == RuleSet::Outcome::Kind::none || index < outcome.index;
    }
    void offer(RuleSet::Outcome::Kind kind, std::size_t index)
    {
        if (before(index))
            outcome = {kind, index};
    }
};

} // namespace

std::shared_ptr<const RuleSet> RuleSet::compile(const std::vector<config::RuleLine> &terms,
                                                const RuleCompileEnvironment &environment)
{
    auto set = std::make_shared<RuleSet>();
    set->rules_.reserve(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const auto &term = terms[i];
        // Indices grow with i, so each group's rules list and singles_ end up ascending without
        // any sorting.
        const auto index = static_cast<std::uint32_t>(i);
        set->rules_.push_back({std::string(config::wireName(term.kind)), term.payload, term.target});
        try {
            if (term.kind == RuleKind::Domain) {
                set->domains_.addExact(term.payload, index);
            } else if (term.kind == RuleKind::DomainSuffix) {
                set->domains_.addSuffix(term.payload, index);
            } else if (isCidrRule(term)) {
                auto cidr = Cidr::parse(term.payload);
                if (!cidr)
                    throwNetError(NetErrc::badConfiguration, "bad address prefix " + term.payload);
                const bool src = cidrSrc(term);
                auto group = std::find_if(set->cidrs_.begin(), set->cidrs_.end(), [&](const CidrGroup &g) {
                    return g.src == src && g.noResolve == term.noResolve;
                });
                if (group == set->cidrs_.end()) {
                    set->cidrs_.emplace_back();
                    group = set->cidrs_.end() - 1;
                    group->src = src;
                    group->noResolve = term.noResolve;
                }
                group->table.add(*cidr, index);
                group->rules.push_back(index);
            } else {
                set->singles_.push_back({index, compileRuleMatcher(term, environment)});
            }
        } catch (const system_error &e) {
            // Wraps any failure with the 1-based position; for example, a bad prefix in the third
            // entry reads "rule 3: ...".
            throwNetError(NetErrc::badConfiguration, "rule " + std::to_string(i + 1) + ": " + e.what());
        }
    }
    return set;
}

RuleSet::Outcome RuleSet::match(MatchContext &context, std::size_t from) const
{
    const auto minimum = static_cast<std::uint32_t>(from);
    Earliest earliest;
    if (domains_.size() > 0 && !context.host().empty())
        if (auto hit = domains_.lowest(context.host(), minimum))
            earliest.offer(Outcome::Kind::matched, *hit);
    for (const auto &group : cidrs_) {
        // The group's first rule in reach: none of it can come earlier. (Matching mostly starts at the top.)
        auto first = minimum <= group.rules.front() ? group.rules.begin()
                                                    : std::lower_bound(group.rules.begin(), group.rules.end(), minimum);
        // A group is skipped without consulting its table when all its rules lie below the start,
        // or when its first reachable rule already comes after the best hit.
        if (first == group.rules.end() || !earliest.before(*first))
            continue;
        std::optional<std::uint32_t> hit;
        auto result = context.matchAddress(group.src, group.noResolve, [&](const asio::ip::address &a) {
            hit = group.table.lowest(a, minimum);
            return hit.has_value();
        });
        // An unresolved address is offered at the group's first reachable rule, the earliest point
        // where matching must resume once the address is known.
        if (result == Match::needIp)
            earliest.offer(Outcome::Kind::needIp, *first);
        else if (result == Match::yes)
            earliest.offer(Outcome::Kind::matched, *hit);
    }
    auto single = std::lower_bound(singles_.begin(), singles_.end(), minimum,
                                   [](const Single &s, std::uint32_t index) { return s.index < index; });
    // Singles are ascending, so the first one here that matches or needs an address comes before
    // any index hit and wins outright. Example: a domain hit at 7 and singles at 3 and 5; if 3
    // misses and 5 matches, the result is rule 5.
    for (; single != singles_.end() && earliest.before(single->index); ++single) {
        auto result = single->matcher->match(context);
        if (result == Match::yes)
            return {Outcome::Kind::matched, single->index};
        if (result == Match::needIp)
            return {Outcome::Kind::needIp, single->index};
    }
    return earliest.outcome;
}

} // namespace tamsk::net
