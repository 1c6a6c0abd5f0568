// Rule matching speed: a list of rules compiled by RuleSet (every DOMAIN/DOMAIN-SUFFIX rule in one index, the
// IP-CIDR rules of the same options in one prefix table) against the previous compilation, which indexed only
// runs of at least four consecutive rules of one kind and tried every other rule one by one. Both run in the
// same process on the same probes; the previous approach is rebuilt here from the same matchers and indexes.
//
//   tamsk_bench_rules [rules] [seconds]   (defaults 100000 and 0.3 per measurement; prints ns per match and the
//                                          ratio, per rule order)

#include "config/rule_line.h"
#include "net/routing/cidr_table.h"
#include "net/routing/domain_index.h"
#include "net/routing/rule_set.h"
#include "support/engine_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tamsk;
using namespace tamsk::net;
using Clock = std::chrono::steady_clock;

namespace {

// The compilation of before: consecutive runs of one kind (at least four rules) as one index each.
class RunByRun
{
public:
    // Walks the list once and cuts it into steps, each step starting at `i` and ending before
    // `end`. A run of four or more rules of one group becomes a single indexed step. A shorter run
    // is not indexed: its first rule becomes a step of its own, and the next rule starts a new
    // scan. For example, D D D C C C C gives three one-rule steps for the domains and one CIDR
    // step for the four C rules.
    explicit RunByRun(const std::vector<config::RuleLine> &terms)
    {
        auto isDomain = [](const config::RuleLine &r) {
            return r.kind == config::RuleKind::Domain || r.kind == config::RuleKind::DomainSuffix;
        };
        auto isCidr = [](const config::RuleLine &r) { return r.kind == config::RuleKind::IpCidr; };
        // Each pass pushes exactly one step and moves `i` past it, so the steps cover every rule
        // once and in list order.
        for (std::size_t i = 0; i < terms.size();) {
            Step step;
            step.first = i;
            std::size_t end = i + 1;
            // Any rule that is neither a domain nor a CIDR rule keeps `end` at `i + 1`, so it
            // always becomes a one-rule step.
            if (isDomain(terms[i]))
                while (end < terms.size() && isDomain(terms[end]))
                    ++end;
            else if (isCidr(terms[i]))
                while (end < terms.size() && isCidr(terms[end]) && terms[end].noResolve == terms[i].noResolve)
                    ++end;
            // Only domain and CIDR rules can make a run longer than one, so the next branch
            // handles CIDR runs only.
            if (end - i >= 4 && isDomain(terms[i])) {
                step.domains = std::make_unique<DomainRuleIndex>();
                // Each entry is keyed by its position in the whole list, so a hit from the index
                // is already the rule index that `match` returns.
                for (auto k = i; k < end; ++k)
                    terms[k].kind == config::RuleKind::Domain
                        ? step.domains->addExact(terms[k].payload, static_cast<std::uint32_t>(k))
                        : step.domains->addSuffix(terms[k].payload, static_cast<std::uint32_t>(k));
            } else if (end - i >= 4) {
                step.cidrs = std::make_unique<CidrTable>();
                for (auto k = i; k < end; ++k)
                    step.cidrs->add(*Cidr::parse(terms[k].payload), static_cast<std::uint32_t>(k));
                step.noResolve = terms[i].noResolve;
            } else {
                // Drops the short run, so its remaining rules are examined again on the following
                // passes.
                end = i + 1;
                // Compiles the rule alone with empty options.
                step.matcher = compileRuleMatcher(terms[i], {});
            }
            steps_.push_back(std::move(step));
            i = end;
        }
    }

    std::size_t steps() const
    {
        return steps_.size();
    }

    // The first matching rule (no address needs: the probes carry their address or none is asked for).
    std::optional<std::size_t> match(MatchContext &context) const
    {
        // Steps are tried in list order, so the first step that answers gives the first matching
        // rule overall. Within an indexed step, `lowest` picks the earliest of that run's matches.
        for (const auto &step : steps_) {
            if (step.domains) {
                // A probe without a host skips the domain index entirely.
                if (auto hit = context.host().empty() ? std::nullopt : step.domains->lowest(context.host()))
                    return *hit;
                continue;
            }
            if (step.cidrs) {
                std::optional<std::uint32_t> hit;
                // The callback records the lowest table hit for each address it is given and
                // returns whether there was one.
                context.matchAddress(false, step.noResolve, [&](const asio::ip::address &a) {
                    hit = step.cidrs->lowest(a);
                    return hit.has_value();
                });
                if (hit)
                    return *hit;
                continue;
            }
            // A one-rule step reports its own position, `first`.
            if (step.matcher->match(context) == Match::yes)
                return step.first;
        }
        return std::nullopt;
    }

private:
    // Exactly one of `matcher`, `domains` and `cidrs` is set, depending on which branch of the
    // constructor built the step.
    struct Step
    {
        std::size_t first = 0;
        std::unique_ptr<RuleMatcher> matcher;
        std::unique_ptr<DomainRuleIndex> domains;
        std::unique_ptr<CidrTable> cidrs;
        // Read only for CIDR steps.
        bool noResolve = false;
    };
    std::vector<Step> steps_;
};

std::string domainRule(int i)
{
    // For i = 3 this gives "DOMAIN-SUFFIX,site-3.example,Proxy".
    return "DOMAIN-SUFFIX,site-" + std::to_string(i) + ".example,Proxy";
}

std::string cidrRule(int i)
{
    return "IP-CIDR,10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256) + "/32,Direct,no-resolve";
}

struct Probe
{
    Metadata metadata;
};

// Hosts and addresses that hit rules spread over the list, and as many that reach the final MATCH.
std::vector<Probe> probes(int pairs)
{
    // The fixed seed gives every run the same 200 probes.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, pairs - 1);
    std::vector<Probe> out;
    for (int i = 0; i < 200; ++i) {
        Probe p;
        p.metadata.sourceIp = asio::ip::make_address("127.0.0.1");
        p.metadata.destinationPort = 443;
        const int n = pick(random);
        // Of the 200 probes, 50 fall in each case. Case 0 is a subdomain of a listed suffix and
        // case 1 a listed address, so both hit. Case 2 names an unlisted host, and case 3 an
        // address outside 10/8, so both fall through to MATCH.
        switch (i % 4) {
        case 0:
            p.metadata.host = "cdn.site-" + std::to_string(n) + ".example";
            break;
        case 1:
            p.metadata.destinationIp =
                asio::ip::make_address("10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) +
                                       "." + std::to_string(n % 256));
            break;
        case 2:
            p.metadata.host = "unlisted-" + std::to_string(n) + ".example";
            break;
        default:
            p.metadata.destinationIp = asio::ip::make_address("192.0.2." + std::to_string(n % 256));
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Set by the second command-line argument.
double measurementSeconds = 0.3;

template <typename Match>
double nanosecondsPerMatch(std::vector<Probe> &probes, Match &&match)
{
    // Doubles the number of rounds until one timed pass takes longer than `measurementSeconds` or
    // exceeds 2^20 rounds. That last pass is then divided by rounds × probes; for example, 0.35 s
    // over 64 × 200 matches gives about 27,344 ns.
    std::size_t rounds = 1;
    for (;;) {
        const auto began = Clock::now();
        std::size_t sink = 0;
        for (std::size_t r = 0; r < rounds; ++r)
            for (auto &probe : probes) {
                // A new context for every match, so nothing gathered by one match carries over
                // into the next.
                MatchContext context(probe.metadata, nullptr, false);
                sink += match(context);
            }
        const auto took = std::chrono::duration<double, std::nano>(Clock::now() - began).count();
        if (took > measurementSeconds * 1e9 || rounds > (1u << 20)) {
            // Makes the summed results observable, so the matching loop cannot be dropped as
            // unused.
            if (sink == 1)
                std::printf(" ");
            return took / static_cast<double>(rounds * probes.size());
        }
        rounds *= 2;
    }
}

void measure(const char *order, const std::vector<std::string> &lines, int pairs)
{
    const auto terms = fixtures::ruleLines(lines);
    const auto rules = RuleSet::compile(terms, {});
    const RunByRun before(terms);
    auto probeSet = probes(pairs);
    // A miss is reported as `rules->size()` by both lambdas, so two misses compare equal and the
    // sums stay comparable.
    auto now = [&](MatchContext &context) {
        auto outcome = rules->match(context);
        return outcome.kind == RuleSet::Outcome::Kind::matched ? outcome.index : rules->size();
    };
    auto then = [&](MatchContext &context) { return before.match(context).value_or(rules->size()); };
    for (auto &probe : probeSet) {
        MatchContext a(probe.metadata, nullptr, false);
        MatchContext b(probe.metadata, nullptr, false);
        // Every probe must give the same rule index in both approaches before any timing starts.
        if (now(a) != then(b))
            throw std::runtime_error("the two approaches disagree on a probe");
    }
    // Interleaved, the median of five each.
    std::vector<double> thisOne;
    std::vector<double> previous;
    for (int round = 0; round < 5; ++round) {
        thisOne.push_back(nanosecondsPerMatch(probeSet, now));
        previous.push_back(nanosecondsPerMatch(probeSet, then));
    }
    // After sorting five samples, index 2 is the median.
    std::sort(thisOne.begin(), thisOne.end());
    std::sort(previous.begin(), previous.end());
    // A ratio above 1 means the current compilation matches faster.
    std::printf("  %-28s matchers %6zu vs %6zu   ns per match %10.0f vs %10.0f   ratio %.2f\n", order,
                rules->stepCount(), before.steps(), thisOne[2], previous[2], previous[2] / thisOne[2]);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        // Odd counts lose one rule: 100000 gives 50000 pairs and 100001 rules, including MATCH.
        const int count = argc > 1 ? std::stoi(argv[1]) : 100000;
        if (argc > 2)
            measurementSeconds = std::stod(argv[2]);
        const int pairs = count / 2;
        // In this order every run has length one, so the previous compilation builds one matcher
        // per rule. The `runs` order instead gives it two long indexed runs.
        std::vector<std::string> alternating;
        std::vector<std::string> runs;
        for (int i = 0; i < pairs; ++i) {
            alternating.push_back(domainRule(i));
            alternating.push_back(cidrRule(i));
        }
        for (int i = 0; i < pairs; ++i)
            runs.push_back(domainRule(i));
        for (int i = 0; i < pairs; ++i)
            runs.push_back(cidrRule(i));
        alternating.push_back("MATCH,Final");
        runs.push_back("MATCH,Final");
        std::printf("Rule matching, %d rules (DOMAIN-SUFFIX and IP-CIDR, then MATCH), half the probes hit, this "
                    "build vs the run-by-run compilation of before:\n",
                    count);
        measure("alternating kinds", alternating, pairs);
        measure("in runs of one kind", runs, pairs);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tamsk_bench_rules: %s\n", e.what());
        return 1;
    }
}
