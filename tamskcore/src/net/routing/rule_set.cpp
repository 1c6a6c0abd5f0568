#include "net/routing/rule_set.h"

#include "net/io/net_error.h"

#include <algorithm>

namespace tamsk::net {

namespace {

// Runs shorter than this stay rule by rule: an index only pays off for longer runs.
constexpr std::size_t minIndexedRun = 4;

using config::RuleKind;

bool isDomainRule(const config::RuleLine &rule)
{
    return rule.kind == RuleKind::Domain || rule.kind == RuleKind::DomainSuffix;
}

bool isCidrRule(const config::RuleLine &rule)
{
    return rule.kind == RuleKind::IpCidr || rule.kind == RuleKind::IpCidr6 || rule.kind == RuleKind::SrcIpCidr;
}

bool cidrSrc(const config::RuleLine &rule)
{
    return rule.kind == RuleKind::SrcIpCidr || rule.src;
}

} // namespace

std::shared_ptr<const RuleSet> RuleSet::compile(const std::vector<config::RuleLine> &terms,
                                                const RuleCompileEnvironment &environment)
{
    auto set = std::make_shared<RuleSet>();
    for (const auto &term : terms)
        set->rules_.push_back({std::string(config::wireName(term.kind)), term.payload, term.target});

    for (std::size_t i = 0; i < terms.size();) {
        Step step;
        step.first = i;
        std::size_t end = i + 1;
        if (isDomainRule(terms[i])) {
            while (end < terms.size() && isDomainRule(terms[end]))
                ++end;
        } else if (isCidrRule(terms[i])) {
            bool src = cidrSrc(terms[i]);
            bool noResolve = terms[i].noResolve;
            while (end < terms.size() && isCidrRule(terms[end]) && cidrSrc(terms[end]) == src &&
                   terms[end].noResolve == noResolve)
                ++end;
            step.cidrSrc = src;
            step.cidrNoResolve = noResolve;
        }
        try {
            if (end - i >= minIndexedRun && isDomainRule(terms[i])) {
                step.domains = std::make_unique<DomainRunIndex>();
                for (auto k = i; k < end; ++k) {
                    if (terms[k].kind == RuleKind::Domain)
                        step.domains->addExact(terms[k].payload, static_cast<std::uint32_t>(k));
                    else
                        step.domains->addSuffix(terms[k].payload, static_cast<std::uint32_t>(k));
                }
            } else if (end - i >= minIndexedRun) {
                step.cidrs = std::make_unique<CidrTable>();
                for (auto k = i; k < end; ++k) {
                    auto cidr = Cidr::parse(terms[k].payload);
                    if (!cidr)
                        throwNetError(NetErrc::badConfiguration, "bad address prefix " + terms[k].payload);
                    step.cidrs->add(*cidr, static_cast<std::uint32_t>(k));
                }
            } else {
                end = i + 1;
                step.matcher = compileRuleMatcher(terms[i], environment);
            }
        } catch (const system_error &e) {
            throwNetError(NetErrc::badConfiguration, "rule " + std::to_string(i + 1) + ": " + e.what());
        }
        step.last = end - 1;
        set->steps_.push_back(std::move(step));
        i = end;
    }
    return set;
}

RuleSet::Outcome RuleSet::match(MatchContext &context, std::size_t from) const
{
    auto step = std::upper_bound(steps_.begin(), steps_.end(), from,
                                 [](std::size_t index, const Step &s) { return index < s.first; });
    if (step != steps_.begin())
        --step;
    for (; step != steps_.end(); ++step) {
        if (step->last < from)
            continue;
        if (step->domains) {
            if (context.host().empty())
                continue;
            if (auto hit = step->domains->lowest(context.host(), static_cast<std::uint32_t>(from)))
                return {Outcome::Kind::matched, *hit};
            continue;
        }
        if (step->cidrs) {
            std::optional<std::uint32_t> hit;
            auto result = context.matchAddress(step->cidrSrc, step->cidrNoResolve, [&](const asio::ip::address &a) {
                hit = step->cidrs->lowest(a, static_cast<std::uint32_t>(from));
                return hit.has_value();
            });
            if (result == Match::needIp)
                return {Outcome::Kind::needIp, step->first};
            if (result == Match::yes)
                return {Outcome::Kind::matched, *hit};
            continue;
        }
        auto result = step->matcher->match(context);
        if (result == Match::yes)
            return {Outcome::Kind::matched, step->first};
        if (result == Match::needIp)
            return {Outcome::Kind::needIp, step->first};
    }
    return {};
}

} // namespace tamsk::net
