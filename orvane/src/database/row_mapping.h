#pragma once

// How the records of the data model map to rows and back. Every slot of a row update made here is present, so
// an upsert overwrites every column.

#include "database/companions.h"
#include "database/raw_rows.h"
#include "models/profile.h"
#include "models/profile_rule_link.h"
#include "models/rule.h"
#include "models/script.h"

#include <optional>

namespace ProfilesCompanionExt {
// Every column of the profile (ProfilesTable::columns), its order `order` when given, else its own (none writes
// NULL). A profiles row reads back with ProfilesTable::map.
ProfilesCompanion toCompanion(const Profile &profile, std::optional<int> order = std::nullopt);
} // namespace ProfilesCompanionExt

namespace ScriptsCompanionExt {
ScriptsCompanion toCompanion(const Script &script);
} // namespace ScriptsCompanionExt

namespace RawScriptExt {
Script toScript(const RawScript &row);
} // namespace RawScriptExt

namespace RulesCompanionExt {
// The rule's order has no column in `rules`: it belongs to the link.
RulesCompanion toCompanion(const Rule &rule);
} // namespace RulesCompanionExt

namespace RawRuleExt {
// The rule of a `rules` row, with the order of the link row that brought it.
Rule toRule(const RawRule &row, const std::optional<QString> &linkOrder);
} // namespace RawRuleExt

namespace ProfileRuleLinksCompanionExt {
// Keyed by ProfileRuleLinkExt::key; the order is written as NULL (no link carries one), rowid stays absent.
ProfileRuleLinksCompanion toCompanion(const ProfileRuleLink &link);
} // namespace ProfileRuleLinksCompanionExt
