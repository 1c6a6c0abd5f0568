#include "database/row_mapping.h"

#include <chrono>

namespace ProfilesCompanionExt {
ProfilesCompanion toCompanion(const Profile &profile, std::optional<int> order)
{
    ProfilesCompanion row;
    row.id = profile.id;
    row.label = profile.label;
    row.currentGroupName = profile.currentGroupName;
    row.url = profile.url;
    row.lastUpdateDate = profile.lastUpdateDate;
    row.overwriteType = profile.overwriteType;
    row.scriptId = profile.scriptId;
    row.autoUpdateDurationMillis =
        qint64(std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
    row.subscriptionInfo = profile.subscriptionInfo;
    row.autoUpdate = profile.autoUpdate;
    row.selectedMap = profile.selectedMap;
    row.unfoldSet = profile.unfoldSet;
    const std::optional<int> stored = order ? order : profile.order;
    row.order = stored ? std::optional<qint64>(*stored) : std::nullopt;
    return row;
}
} // namespace ProfilesCompanionExt

namespace RawProfileExt {
Profile toProfile(const RawProfile &row)
{
    Profile profile;
    profile.id = row.id;
    profile.label = row.label;
    profile.currentGroupName = row.currentGroupName;
    profile.url = row.url;
    profile.lastUpdateDate = row.lastUpdateDate;
    profile.autoUpdateDuration = std::chrono::milliseconds(row.autoUpdateDurationMillis);
    profile.subscriptionInfo = row.subscriptionInfo;
    profile.autoUpdate = row.autoUpdate;
    profile.selectedMap = row.selectedMap;
    profile.unfoldSet = row.unfoldSet;
    profile.overwriteType = row.overwriteType;
    profile.scriptId = row.scriptId;
    profile.order = row.order ? std::optional<int>(int(*row.order)) : std::nullopt;
    return profile;
}
} // namespace RawProfileExt

namespace ScriptsCompanionExt {
ScriptsCompanion toCompanion(const Script &script)
{
    ScriptsCompanion row;
    row.id = script.id;
    row.label = script.label;
    row.lastUpdateTime = script.lastUpdateTime;
    return row;
}
} // namespace ScriptsCompanionExt

namespace RawScriptExt {
Script toScript(const RawScript &row)
{
    return Script{row.id, row.label, row.lastUpdateTime};
}
} // namespace RawScriptExt

namespace RulesCompanionExt {
RulesCompanion toCompanion(const Rule &rule)
{
    RulesCompanion row;
    row.id = rule.id;
    row.value = rule.value;
    return row;
}
} // namespace RulesCompanionExt

namespace RawRuleExt {
Rule toRule(const RawRule &row, const std::optional<QString> &linkOrder)
{
    return Rule{row.id, row.value, linkOrder};
}
} // namespace RawRuleExt

namespace ProfileRuleLinksCompanionExt {
ProfileRuleLinksCompanion toCompanion(const ProfileRuleLink &link)
{
    ProfileRuleLinksCompanion row;
    row.id = ProfileRuleLinkExt::key(link);
    row.profileId = link.profileId;
    row.ruleId = link.ruleId;
    row.scene = link.scene;
    row.order = Slot<std::optional<QString>>(std::nullopt);
    return row;
}
} // namespace ProfileRuleLinksCompanionExt
