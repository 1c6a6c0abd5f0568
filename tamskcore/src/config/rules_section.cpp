/*
 * Turns the configuration's rule list into RuleLine values. Each line's form is checked by
 * parseRuleLine, then every name it refers to is checked against the NameTable. Faulty items are
 * reported with their 1-based position and left out of the result.
 */
#include "common/text.h"
#include "config/sections.h"

namespace tamsk::config::detail {

std::vector<RuleLine> readRules(const Json &list, const std::string &where, const NameTable &names, Faults &faults)
{
    std::vector<RuleLine> rules;
    // An upper bound, since faulty items are skipped.
    rules.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Named only for a fault.
        const auto at = [&] { return where + " #" + std::to_string(i + 1); };
        const Json &item = list[i];
        if (!item.is_string()) {
            faults.add(at() + ": a rule must be a text line, got " + shown(item));
            continue;
        }
        auto parsed = parseRuleLine(item.get_ref<const std::string &>());
        if (!parsed) {
            faults.add(at() + ": " + parsed.fault());
            continue;
        }
        RuleLine &rule = *parsed;
        // The payload of a RULE-SET line must name a rule provider.
        if (rule.kind == RuleKind::RuleSet && !names.ruleProviders.contains(rule.payload)) {
            faults.add(at() + ": rule " + inQuotes(rule.text) + " names " + inQuotes(rule.payload) +
                       ", which is not a rule provider");
            continue;
        }
        // For SUB-RULE, the target is looked up among the sub-rules, not among the outbounds.
        if (rule.kind == RuleKind::SubRule) {
            if (!names.subRules.contains(rule.target))
                faults.add(at() + ": rule " + inQuotes(rule.text) + " names " + inQuotes(rule.target) +
                           ", which is not a sub-rule");
        } else if (!names.isOutbound(rule.target)) {
            faults.add(at() + ": the target " + inQuotes(rule.target) + " of rule " + inQuotes(rule.text) +
                       " is neither a proxy nor a group");
            continue;
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

} // namespace tamsk::config::detail
