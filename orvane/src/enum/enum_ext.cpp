/*
 * Adds behaviour to the shared enumerations: log-level colours, which rule kinds take options,
 * conversions between group kinds and profile type words, and each dashboard card's grid span and
 * platforms. Group words come from one table that is read in both directions. Dashboard lookups
 * all pass through one switch, which keeps gridItem, platforms and isOffered consistent.
 */
#include "enum/enum_ext.h"

#include "enum/not_implemented_error.h"

namespace {
struct ProfileTypeWord
{
    GroupType type;
    QLatin1StringView word;
};

// Pairs each group kind with its profile-file word. Both parseProfileType and profileTypeWord scan
// this table, so a row added here works in both directions.
constexpr ProfileTypeWord profileTypeWords[] = {
    {GroupType::Selector, QLatin1StringView("select")},   {GroupType::URLTest, QLatin1StringView("url-test")},
    {GroupType::Fallback, QLatin1StringView("fallback")}, {GroupType::LoadBalance, QLatin1StringView("load-balance")},
    {GroupType::Relay, QLatin1StringView("relay")},
};
} // namespace

namespace LogLevelExt {
std::optional<quint32> color(LogLevel level)
{
    switch (level) {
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
    // Reached only for a value outside the declared ones, since every level returns inside the
    // switch.
    return std::nullopt;
}
} // namespace LogLevelExt

namespace RuleActionExt {
bool hasParams(RuleAction action)
{
    switch (action) {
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

namespace GroupTypeExtension {
QStringList valueList()
{
    QStringList values;
    // GroupType is declared with plain names, so its wire text is the name: the list reads
    // Selector, URLTest, Fallback, LoadBalance, Relay.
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
    for (const auto &entry : profileTypeWords) {
        // The comparison is exact and case-sensitive, so "Select" or "url-test " falls through to
        // the throw.
        if (word == entry.word)
            return entry.type;
    }
    throw NotImplementedError("Unsupported proxy group type: " + word.toStdString());
}

QString profileTypeWord(GroupType type)
{
    for (const auto &entry : profileTypeWords) {
        if (entry.type == type)
            return entry.word;
    }
    // Every GroupType has a row, so the empty string comes back only for an out-of-range value.
    return {};
}
} // namespace GroupTypeExtension

namespace DashboardWidgetExt {
namespace {
struct Entry
{
    GridItem item;
    QList<SupportPlatform> platforms;
};

const QList<SupportPlatform> everywhere{SupportPlatform::Windows, SupportPlatform::MacOS, SupportPlatform::Linux,
                                        SupportPlatform::Android};
// Holds the same three platforms as everywhere minus Android; the order does not matter to
// isOffered, which only checks membership.
const QList<SupportPlatform> desktops{SupportPlatform::Linux, SupportPlatform::MacOS, SupportPlatform::Windows};

Entry entry(DashboardWidget widget)
{
    switch (widget) {
    case DashboardWidget::networkSpeed:
        return {{QStringLiteral("NetworkSpeed"), 8}, everywhere};
    case DashboardWidget::accelerationMode:
        return {{QStringLiteral("AccelerationModeCard"), 8}, desktops};
    case DashboardWidget::outboundModeV2:
        return {{QStringLiteral("OutboundModeV2"), 8}, everywhere};
    case DashboardWidget::outboundMode:
        return {{QStringLiteral("OutboundMode"), 4}, everywhere};
    case DashboardWidget::trafficUsage:
        return {{QStringLiteral("TrafficUsage"), 4}, everywhere};
    case DashboardWidget::networkDetection:
        return {{QStringLiteral("NetworkDetection"), 4}, everywhere};
    case DashboardWidget::tunButton:
        return {{QStringLiteral("TUNButton"), 4}, desktops};
    case DashboardWidget::vpnButton:
        return {{QStringLiteral("VpnButton"), 4}, {SupportPlatform::Android}};
    case DashboardWidget::systemProxyButton:
        return {{QStringLiteral("SystemProxyButton"), 4}, desktops};
    case DashboardWidget::intranetIp:
        return {{QStringLiteral("IntranetIP"), 4}, everywhere};
    case DashboardWidget::memoryInfo:
        return {{QStringLiteral("MemoryInfo"), 4}, everywhere};
    }
    // An out-of-range value yields an empty card with 0 columns and no platforms, so isOffered is
    // false for it.
    return {};
}
} // namespace

GridItem gridItem(DashboardWidget widget)
{
    return entry(widget).item;
}

QList<SupportPlatform> platforms(DashboardWidget widget)
{
    return entry(widget).platforms;
}

bool isOffered(DashboardWidget widget)
{
    // With currentPlatform fixed at Windows, vpnButton is the only card not offered; for example,
    // tunButton's desktops list contains Windows.
    return platforms(widget).contains(SupportPlatformExt::currentPlatform);
}
} // namespace DashboardWidgetExt
