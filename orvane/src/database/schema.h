#pragma once

#include <QStringList>

// The layout of "database.sqlite": four tables and one index, version 1 in the file's user version. There is no
// later version and no upgrade step. Foreign keys are declared but never enforced: the connection leaves
// SQLite's default (off) alone, so deleting a profile or a rule leaves its links in place.
namespace DatabaseSchema {
inline constexpr int schemaVersion = 1;

// The statements that create the schema entities, in creation order: profiles, scripts, rules,
// profile_rule_mapping, then the index idx_profile_scene_order.
QStringList allSchemaEntities();
} // namespace DatabaseSchema
