#include "models/parsed_rule.h"

#include "enum/enum_ext.h"

#include <QStringList>

namespace {
const QString srcFlag = QStringLiteral("src");
const QString noResolveFlag = QStringLiteral("no-resolve");
} // namespace

ParsedRule ParsedRule::parseString(const QString &line)
{
    ParsedRule rule;
    QStringList kept;
    for (const QString &part : line.split(QLatin1Char(','))) {
        if (part == srcFlag)
            rule.src = true;
        else if (part == noResolveFlag)
            rule.noResolve = true;
        else
            kept.append(part);
    }
    if (kept.size() < 2)
        throw RuleParseError("A rule line needs a type and a target: " + line.toStdString());

    if (const auto action = enumFromWire<RuleAction>(kept.first()))
        rule.ruleAction = *action;
    else
        rule.unknownAction = kept.first();

    const QString target = kept.last();
    const QString middle = kept.mid(1, kept.size() - 2).join(QLatin1Char(','));
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = target;
    else
        rule.ruleTarget = target;
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = middle;
    else if (kept.size() > 2 || !rule.unknownAction)
        rule.content = middle; // a line of an unknown type without a middle part keeps having none
    return rule;
}

QString ParsedRule::value() const
{
    QStringList parts{unknownAction.value_or(enumWire(ruleAction))};
    const std::optional<QString> &middle = ruleAction == RuleAction::RULE_SET ? ruleProvider : content;
    // A MATCH line carries no content: it is rebuilt with its two parts rather than with an empty middle one.
    const bool matchWithoutContent =
        !unknownAction && ruleAction == RuleAction::MATCH && middle.value_or(QString()).isEmpty();
    const bool unknownWithoutMiddle = unknownAction && !middle;
    if (!matchWithoutContent && !unknownWithoutMiddle)
        parts.append(middle.value_or(QString()));
    parts.append((ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget).value_or(QString()));

    // Options follow only the payloads that take them; for a type we do not know, they stay as the line had them.
    if (unknownAction || RuleActionExt::hasParams(ruleAction)) {
        if (src)
            parts.append(srcFlag);
        if (noResolve)
            parts.append(noResolveFlag);
    }
    return parts.join(QLatin1Char(','));
}

ORVANE_RECORD_DEFINE(ParsedRule)
