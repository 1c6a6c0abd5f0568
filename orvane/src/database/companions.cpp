/*
 * Encodes companion rows into column lists for writes. Each columns() chains ColumnCollector::add
 * over the slots in column order. Only present slots are kept, each turned into a QVariant by a
 * sqlValue overload or a given encoder. toString builds its text with companionText from each
 * slot's text.
 */
#include "database/companions.h"

#include "database/converters.h"
#include "database/tables.h"

#include <QStringList>

namespace {
QVariant sqlValue(qint64 value)
{
    // Stored as qlonglong so the variant holds a 64-bit integer.
    return QVariant::fromValue<qlonglong>(value);
}

QVariant sqlValue(const QString &value)
{
    return value;
}

template <typename T>
QVariant sqlValue(const std::optional<T> &value)
{
    // An empty optional becomes a null variant, which writes NULL.
    return value ? sqlValue(*value) : QVariant();
}

// Collects the present slots, in the order they are added (column order), each encoded by `encode`.
class ColumnCollector
{
public:
    template <typename T, typename Encode>
    ColumnCollector &add(const char *column, const Slot<T> &slot, Encode encode)
    {
        // An absent slot adds no column at all, while a present slot holding an empty optional
        // writes NULL.
        if (slot.isPresent())
            m_columns.append({QString::fromLatin1(column), encode(slot.value())});
        return *this;
    }

    template <typename T>
    ColumnCollector &add(const char *column, const Slot<T> &slot)
    {
        // The default encoder picks the sqlValue overload for T.
        return add(column, slot, [](const T &value) { return sqlValue(value); });
    }

    ColumnValues columns() const
    {
        return m_columns;
    }

private:
    ColumnValues m_columns;
};

QVariant encodeTime(const QDateTime &time)
{
    // An invalid time writes NULL instead of going through StoredTime::toSql.
    return time.isValid() ? sqlValue(StoredTime::toSql(time)) : QVariant();
}

// "Name(slot: value, slot: absent, ...)".
QString companionText(const char *name, const QList<std::pair<const char *, QString>> &slots)
{
    QStringList parts;
    for (const auto &[slotName, text] : slots)
        parts.append(QLatin1String(slotName) + QStringLiteral(": ") + text);
    // With no slots the result is "Name()".
    return QLatin1String(name) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
} // namespace

const TableInfo &ProfilesCompanion::table()
{
    // Batch::upsert reaches this through Companion::table().
    return ProfilesTable::info();
}

ScriptsCompanion ScriptsCompanion::insert(const QString &label, const QDateTime &lastUpdateTime)
{
    // Only label and last update time are set; id keeps its default slot.
    ScriptsCompanion row;
    row.label = label;
    row.lastUpdateTime = lastUpdateTime;
    return row;
}

const TableInfo &ScriptsCompanion::table()
{
    return ScriptsTable::info();
}

ColumnValues ScriptsCompanion::columns() const
{
    // Columns come out as id, label, last_update_time, with absent slots skipped.
    return ColumnCollector()
        .add("id", id)
        .add("label", label)
        .add("last_update_time", lastUpdateTime, encodeTime)
        .columns();
}

QString ScriptsCompanion::toString() const
{
    return companionText("ScriptsCompanion",
                         {{"id", id.text()}, {"label", label.text()}, {"lastUpdateTime", lastUpdateTime.text()}});
}

const TableInfo &RulesCompanion::table()
{
    return RulesTable::info();
}

ColumnValues RulesCompanion::columns() const
{
    return ColumnCollector().add("id", id).add("value", value).columns();
}

QString RulesCompanion::toString() const
{
    return companionText("RulesCompanion", {{"id", id.text()}, {"value", value.text()}});
}

ProfileRuleLinksCompanion ProfileRuleLinksCompanion::insert(const QString &id, qint64 ruleId)
{
    // Sets id, which is a text here, and rule id; profileId, scene, order and rowid keep their
    // defaults.
    ProfileRuleLinksCompanion row;
    row.id = id;
    row.ruleId = ruleId;
    return row;
}

const TableInfo &ProfileRuleLinksCompanion::table()
{
    return ProfileRuleLinksTable::info();
}

ColumnValues ProfileRuleLinksCompanion::columns() const
{
    return ColumnCollector()
        .add("id", id)
        .add("profile_id", profileId)
        .add("rule_id", ruleId)
        .add("scene", scene,
             [](const std::optional<RuleScene> &scene) {
                 // A present scene is written as its enum name, and an empty one writes NULL.
                 return scene ? sqlValue(EnumNameConverter<RuleScene>::toSql(*scene)) : QVariant();
             })
        .add("order", order)
        .add("rowid", rowid)
        .columns();
}

QString ProfileRuleLinksCompanion::toString() const
{
    return companionText("ProfileRuleLinksCompanion", {{"id", id.text()},
                                                       {"profileId", profileId.text()},
                                                       {"ruleId", ruleId.text()},
                                                       {"scene", scene.text()},
                                                       {"order", order.text()},
                                                       {"rowid", rowid.text()}});
}
