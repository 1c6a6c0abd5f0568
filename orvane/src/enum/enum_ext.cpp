#include "enum/enum_ext.h"

#include "enum/not_implemented_error.h"

namespace
{
struct ProfileTypeWord
{
    GroupType type;
    QLatin1StringView word;
};

constexpr ProfileTypeWord profileTypeWords[] = {
    {GroupType::Selector, QLatin1StringView("select")},
    {GroupType::URLTest, QLatin1StringView("url-test")},
    {GroupType::Fallback, QLatin1StringView("fallback")},
    {GroupType::LoadBalance, QLatin1StringView("load-balance")},
    {GroupType::Relay, QLatin1StringView("relay")},
};
} // namespace

namespace LogLevelExt
{
std::optional<quint32> color(LogLevel level)
{
    switch (level)
    {
    case LogLevel::debug:
        return 0xFFBDBDBDu; // grey 400
    case LogLevel::info:
        return std::nullopt;
    case LogLevel::warning:
        return 0xFFFF950Du; // orange accent 0xFFFFAB40 with its HSL lightness lowered by 0.1
    case LogLevel::error:
        return 0xFFFF5252u; // red accent
    case LogLevel::silent:
        return 0xFF616161u; // grey 700
    }
    return std::nullopt;
}
} // namespace LogLevelExt

namespace RuleActionExt
{
bool hasParams(RuleAction action)
{
    switch (action)
    {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}
} // namespace RuleActionExt

namespace GroupTypeExtension
{
QStringList valueList()
{
    QStringList values;
    for (GroupType type : enumValues<GroupType>())
        values.append(enumWire(type));
    return values;
}

bool isComputedSelected(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

GroupType parseProfileType(const QString &word)
{
    for (const auto &entry : profileTypeWords)
    {
        if (word == entry.word)
            return entry.type;
    }
    throw NotImplementedError("Unsupported proxy group type: " + word.toStdString());
}

QString profileTypeWord(GroupType type)
{
    for (const auto &entry : profileTypeWords)
    {
        if (entry.type == type)
            return entry.word;
    }
    return {};
}
} // namespace GroupTypeExtension
