#pragma once

#include "net/routing/cidr_table.h"
#include "net/routing/domain_index.h"
#include "net/routing/rule_matcher.h"

#include <memory>
#include <string>
#include <vector>

namespace tamsk::net {

// An ordered list of rules, compiled for matching. The first rule that matches wins, exactly as if the rules
// were tried one by one; but all DOMAIN/DOMAIN-SUFFIX rules of the list, wherever they stand, are one hash
// index and all IP-CIDR/IP-CIDR6/SRC-IP-CIDR rules with the same options one prefix table. Each index names the
// earliest of its rules that matches; the other rules are tried in order up to the earliest such hit. Large
// lists, in runs of one kind or mixed, cost a few hash probes per connection.
class RuleSet
{
public:
    struct Rule
    {
        std::string type;
        std::string payload;
        std::string target; // empty in rule sets without targets (classical providers)

        // As the profile writes it: "DOMAIN,example.com,Proxy", "MATCH,Proxy".
        std::string text() const
        {
            return type + (payload.empty() ? "" : "," + payload) + (target.empty() ? "" : "," + target);
        }
    };

    struct Outcome
    {
        enum class Kind
        {
            matched,
            needIp,
            none
        };
        Kind kind = Kind::none;
        std::size_t index = 0; // matched: the rule; needIp: where to continue once the address is known
    };

    // Rules as the configuration parsed them (without targets in classical providers). Throws
    // system_error(NetErrc::badConfiguration) naming the first rule that cannot be built.
    static std::shared_ptr<const RuleSet> compile(const std::vector<config::RuleLine> &lines,
                                                  const RuleCompileEnvironment &environment);

    // The first rule at or after `from` that matches.
    Outcome match(MatchContext &context, std::size_t from = 0) const;
    const Rule &rule(std::size_t index) const
    {
        return rules_[index];
    }
    std::size_t size() const
    {
        return rules_.size();
    }
    // How many matchers the rules compiled to (an index counts as one).
    std::size_t stepCount() const
    {
        return (domains_.size() > 0 ? 1 : 0) + cidrs_.size() + singles_.size();
    }

private:
    // The prefix rules that share their options.
    struct CidrGroup
    {
        bool src = false;
        bool noResolve = false;
        CidrTable table;
        std::vector<std::uint32_t> rules; // ascending
    };
    // A rule no index holds.
    struct Single
    {
        std::uint32_t index = 0;
        std::unique_ptr<RuleMatcher> matcher;
    };

    std::vector<Rule> rules_;
    DomainRuleIndex domains_;
    std::vector<CidrGroup> cidrs_;
    std::vector<Single> singles_; // ascending by index
};

} // namespace tamsk::net
