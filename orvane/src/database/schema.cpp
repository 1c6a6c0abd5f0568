#include "database/schema.h"

#include "database/tables.h"

namespace DatabaseSchema {
QStringList allSchemaEntities()
{
    return {
        ProfilesTable::info().createStatement(),
        ScriptsTable::info().createStatement(),
        RulesTable::info().createStatement(),
        ProfileRuleLinksTable::info().createStatement(),
        // Serves the lookups of a profile's links by scene: the disabled rules and the added ones.
        QStringLiteral("CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, \"order\")"),
    };
}
} // namespace DatabaseSchema
