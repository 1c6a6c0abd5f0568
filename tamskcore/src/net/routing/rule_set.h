#pragma once

#include "net/routing/cidr_table.h"
#include "net/routing/domain_index.h"
#include "net/routing/rule_matcher.h"

#include <memory>
#include <string>
#include <vector>

namespace tamsk::net {

// An ordered list of rules, compiled for matching. The first rule that matches wins, exactly as if the rules
// were tried one by one; but consecutive DOMAIN/DOMAIN-SUFFIX rules are collapsed into one hash index and
// consecutive IP-CIDR/IP-CIDR6/SRC-IP-CIDR rules with the same options into one prefix table, so that large
// lists cost a few hash probes per connection.
class RuleSet
{
public:
    struct Rule
    {
        std::string type;
        std::string payload;
        std::string target; // empty in rule sets without targets (classical providers)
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
    // How many matching steps the rules compiled to (an index counts as one).
    std::size_t stepCount() const
    {
        return steps_.size();
    }

private:
    struct Step
    {
        std::size_t first = 0; // rule indexes [first, last]
        std::size_t last = 0;
        std::unique_ptr<RuleMatcher> matcher;
        std::unique_ptr<DomainRunIndex> domains;
        std::unique_ptr<CidrTable> cidrs;
        bool cidrSrc = false;
        bool cidrNoResolve = false;
    };

    std::vector<Rule> rules_;
    std::vector<Step> steps_;
};

} // namespace tamsk::net
