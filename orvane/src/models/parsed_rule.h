#pragma once

// A rule line split into its parts, and its rebuild into a line.

#include "enum/enum.h"
#include "models/record.h"

#include <QString>

#include <optional>

struct ParsedRule
{
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content;      // null for RULE-SET
    std::optional<QString> ruleTarget;   // null for SUB-RULE
    std::optional<QString> ruleProvider; // RULE-SET only
    std::optional<QString> subRule;      // SUB-RULE only
    bool noResolve = false;
    bool src = false;
    // The first part as written when it names no rule type (ruleAction then stays DOMAIN); the rebuilt line
    // carries it unchanged, so such a line keeps its meaning instead of turning into a DOMAIN rule.
    std::optional<QString> unknownAction;

    // Splits `line` at every ",", without trimming. The parts exactly "src" or "no-resolve" are flags wherever
    // they stand; of the others, the first names the type, the last is the target and those between form the
    // content. Throws RuleParseError when fewer than two parts remain besides the flags.
    static ParsedRule parseString(const QString &line);

    // The rule line rebuilt from the record.
    QString value() const;

    ORVANE_RECORD(ParsedRule, ORVANE_FIELD(ruleAction), ORVANE_FIELD(content), ORVANE_FIELD(ruleTarget),
                  ORVANE_FIELD(ruleProvider), ORVANE_FIELD(subRule), ORVANE_FIELD(noResolve), ORVANE_FIELD(src),
                  ORVANE_FIELD(unknownAction))
};

// A rule line that cannot be split into a type and a target.
class RuleParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
