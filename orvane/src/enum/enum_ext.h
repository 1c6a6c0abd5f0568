#pragma once

// Extension members of the shared enumerations.

#include "enum/enum.h"

#include <QStringList>

#include <optional>

namespace LogLevelExt
{
// The colour of a log level in the logs view as 0xAARRGGBB; none for info, which takes the default text colour.
std::optional<quint32> color(LogLevel level);
} // namespace LogLevelExt

namespace RuleActionExt
{
// True for the rule kinds whose payload a rule line may follow with further options ("src", "no-resolve").
bool hasParams(RuleAction action);
} // namespace RuleActionExt

namespace GroupTypeExtension
{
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

namespace SupportPlatformExt
{
inline constexpr SupportPlatform currentPlatform = SupportPlatform::Windows;
} // namespace SupportPlatformExt
