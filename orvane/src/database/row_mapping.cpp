/*
 * Converts model records into the row updates (companions) written to each table, and converts raw
 * rows back into records. Profiles go through the shared column list of ProfilesTable. Scripts,
 * rules and links fill each slot by hand.
 */
#include "database/row_mapping.h"

#include "database/tables.h"

namespace ProfilesCompanionExt {
ProfilesCompanion toCompanion(const Profile &profile, std::optional<int> order)
{
    // copyWith makes a changed copy, so the caller's profile keeps its own order; passing nullopt
    // keeps the profile's stored order.
    const Profile stored = order ? profile.copyWith([&](Profile &p) { p.order = order; }) : profile;
    return {recordColumnValues(ProfilesTable::columns(), stored)};
}
} // namespace ProfilesCompanionExt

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
    // The order is set present with NULL rather than left absent, so an upsert clears any order
    // the stored link had.
    row.order = Slot<std::optional<QString>>(std::nullopt);
    return row;
}
} // namespace ProfileRuleLinksCompanionExt
