#pragma once

// Extension members of the shared enumerations.

#include "enum/enum.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace LogLevelExt {
// The colour of a log level in the logs view as 0xAARRGGBB; none for info, which takes the default text colour.
std::optional<quint32> color(LogLevel level);
} // namespace LogLevelExt

namespace RuleActionExt {
// True for the rule kinds whose payload a rule line may follow with further options ("src", "no-resolve").
bool hasParams(RuleAction action);
} // namespace RuleActionExt

namespace GroupTypeExtension {
// The wire texts of all group kinds in declaration order.
QStringList valueList();

// True for the kinds whose current member the core chooses.
bool isComputedSelected(GroupType type);

// The group kind of a "type" word of a profile file ("select", "url-test", ...), case-sensitive.
// Throws NotImplementedError for any other word.
GroupType parseProfileType(const QString &word);

// The "type" word of a profile file for a group kind; parseProfileType reads it back.
QString profileTypeWord(GroupType type);
} // namespace GroupTypeExtension

namespace SupportPlatformExt {
inline constexpr SupportPlatform currentPlatform = SupportPlatform::Windows;
} // namespace SupportPlatformExt

namespace DashboardWidgetExt {
// The dashboard card a value stands for and the number of grid columns it spans (the rows follow from the card's
// own height).
struct GridItem
{
    QString card;
    int columns = 0;
};

GridItem gridItem(DashboardWidget widget);
// The platforms on which the card is offered.
QList<SupportPlatform> platforms(DashboardWidget widget);
// Whether the card is offered on this platform; the dashboard grid shows only these.
bool isOffered(DashboardWidget widget);
} // namespace DashboardWidgetExt
