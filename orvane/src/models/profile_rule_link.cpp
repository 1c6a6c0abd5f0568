/*
 * Builds a profile-rule link's key from whichever of its parts are present.
 */
#include "models/profile_rule_link.h"

#include <QStringList>

namespace ProfileRuleLinkExt {
QString key(const ProfileRuleLink &link)
{
    QStringList parts;
    // Parts are joined in a fixed order: profile 3, rule 9 and no scene give "3_9".
    if (link.profileId)
        parts.append(QString::number(*link.profileId));
    parts.append(QString::number(link.ruleId));
    if (link.scene)
        parts.append(enumName(*link.scene));
    return parts.join(QLatin1Char('_'));
}
} // namespace ProfileRuleLinkExt

ORVANE_RECORD_DEFINE(ProfileRuleLink)
