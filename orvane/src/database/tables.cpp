/*
 * Declares the four tables and turns result rows back into their row classes. The profiles table
 * is described by one RecordColumn list, and both its TableInfo and its reader are derived from
 * that list. The other three tables spell out their TableInfo with notNull and nullable and read
 * each column by hand through SqlRowReader. Every info() and columns() builds its value once, in a
 * function-local static, and hands out a reference to it. The SqlRowReader functions build on
 * value(), which resolves the possibly prefixed key. The optional readers map NULL to nullopt, and
 * the plain readers turn that nullopt into DatabaseError.
 */
#include "database/tables.h"

#include "database/converters.h"
#include "database/database_error.h"

namespace {
// requiredForInsert only decides whether validateIntegrity refuses an insert that lacks the
// column. The NOT NULL itself is declared either way.
ColumnInfo notNull(const QString &name, const QString &type, bool requiredForInsert, const QString &constraint = {})
{
    return {name, type, false, constraint, requiredForInsert};
}

// A nullable column is never required for an insert.
ColumnInfo nullable(const QString &name, const QString &type, const QString &constraint = {})
{
    return {name, type, true, constraint, false};
}

const QString integerType = QStringLiteral("INTEGER");
const QString textType = QStringLiteral("TEXT");
} // namespace

namespace SqlRowReader {
QVariant value(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    // With prefix "p" and column "label" the key is "p.label". With an empty prefix the key is the
    // bare name.
    const QString key = tablePrefix.isEmpty() ? column : tablePrefix + QLatin1Char('.') + column;
    const auto found = row.constFind(key);
    // An absent key throws here, while a column that is present but NULL returns its null QVariant
    // for the caller to judge.
    if (found == row.constEnd())
        throw DatabaseError(QStringLiteral("Result has no column %1").arg(key));
    return *found;
}

std::optional<qint64> optionalInteger(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    const QVariant stored = value(row, tablePrefix, column);
    if (stored.isNull())
        return std::nullopt;
    bool ok = false;
    // The conversion is checked: a stored "12" reads as 12, while "abc" fails and throws with the
    // value in the message.
    const qint64 number = stored.toLongLong(&ok);
    if (!ok)
        throw DatabaseError(QStringLiteral("Column %1 holds %2, not an integer").arg(column, stored.toString()));
    return number;
}

qint64 integer(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    // An empty optional here can only mean a stored NULL, because value() has already thrown for a
    // missing column.
    if (const std::optional<qint64> number = optionalInteger(row, tablePrefix, column))
        return *number;
    throw DatabaseError(QStringLiteral("Column %1 is NULL").arg(column));
}

std::optional<QString> optionalText(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    const QVariant stored = value(row, tablePrefix, column);
    if (stored.isNull())
        return std::nullopt;
    // Any non-null value is turned into its string form without a type check, so a stored integer
    // 5 reads as "5".
    return stored.toString();
}

QString text(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    if (const std::optional<QString> stored = optionalText(row, tablePrefix, column))
        return *stored;
    throw DatabaseError(QStringLiteral("Column %1 is NULL").arg(column));
}
} // namespace SqlRowReader

using namespace SqlRowReader;
using record_columns_detail::decoded;

const QList<RecordColumn<Profile>> &ProfilesTable::columns()
{
    // Built on the first call and shared by info() and map(), so each field's column name is
    // written only here.
    static const QList<RecordColumn<Profile>> columns{
        recordColumn("id", &Profile::id),
        recordColumn("label", &Profile::label, InsertNeeds::column),
        recordColumn("current_group_name", &Profile::currentGroupName),
        recordColumn("url", &Profile::url, InsertNeeds::column),
        recordColumn("last_update_date", &Profile::lastUpdateDate),
        recordColumn("overwrite_type", &Profile::overwriteType),
        recordColumn("script_id", &Profile::scriptId),
        recordColumn("auto_update_duration_millis", &Profile::autoUpdateDuration, InsertNeeds::column),
        recordColumn("subscription_info", &Profile::subscriptionInfo),
        recordColumn("auto_update", &Profile::autoUpdate, InsertNeeds::column, "CHECK (\"auto_update\" IN (0, 1))"),
        recordColumn("selected_map", &Profile::selectedMap),
        recordColumn("unfold_set", &Profile::unfoldSet),
        recordColumn("order", &Profile::order),
    };
    return columns;
}

const TableInfo &ProfilesTable::info()
{
    // Built from columns() on its first call, so the list and the table declaration never
    // disagree.
    static const TableInfo table = recordTableInfo(QStringLiteral("profiles"), columns());
    return table;
}

Profile ProfilesTable::map(const SqlRow &row, const QString &tablePrefix)
{
    return recordFromRow(columns(), row, tablePrefix);
}

const TableInfo &ScriptsTable::info()
{
    // Only label and last_update_time are required for an insert; an insert may leave out id.
    static const TableInfo table{QStringLiteral("scripts"),
                                 {
                                     notNull(QStringLiteral("id"), integerType, false),
                                     notNull(QStringLiteral("label"), textType, true),
                                     notNull(QStringLiteral("last_update_time"), integerType, true),
                                 }};
    return table;
}

RawScript ScriptsTable::map(const SqlRow &row, const QString &tablePrefix)
{
    RawScript script;
    script.id = integer(row, tablePrefix, QStringLiteral("id"));
    script.label = text(row, tablePrefix, QStringLiteral("label"));
    // The stored integer goes to StoredTime::fromSql only once it is known to be non-NULL; a NULL
    // throws before conversion.
    script.lastUpdateTime = StoredTime::fromSql(integer(row, tablePrefix, QStringLiteral("last_update_time")));
    return script;
}

const TableInfo &RulesTable::info()
{
    static const TableInfo table{QStringLiteral("rules"),
                                 {
                                     notNull(QStringLiteral("id"), integerType, false),
                                     notNull(QStringLiteral("value"), textType, true),
                                 }};
    return table;
}

RawRule RulesTable::map(const SqlRow &row, const QString &tablePrefix)
{
    // The braced values follow RawRule's member order: id first, then value.
    return {integer(row, tablePrefix, QStringLiteral("id")), text(row, tablePrefix, QStringLiteral("value"))};
}

const TableInfo &ProfileRuleLinksTable::info()
{
    // The id is TEXT and required for an insert, so each link brings its own key. profile_id may
    // be NULL, so a link can belong to no profile. Both references cascade, so when SQLite
    // enforces foreign keys, deleting a profile or a rule also deletes its links.
    static const TableInfo table{QStringLiteral("profile_rule_mapping"),
                                 {
                                     notNull(QStringLiteral("id"), textType, true),
                                     nullable(QStringLiteral("profile_id"), integerType,
                                              QStringLiteral("REFERENCES profiles (id) ON DELETE CASCADE")),
                                     notNull(QStringLiteral("rule_id"), integerType, true,
                                             QStringLiteral("REFERENCES rules (id) ON DELETE CASCADE")),
                                     nullable(QStringLiteral("scene"), textType),
                                     nullable(QStringLiteral("order"), textType),
                                 }};
    return table;
}

RawProfileRuleLink ProfileRuleLinksTable::map(const SqlRow &row, const QString &tablePrefix)
{
    RawProfileRuleLink link;
    link.id = text(row, tablePrefix, QStringLiteral("id"));
    link.profileId = optionalInteger(row, tablePrefix, QStringLiteral("profile_id"));
    link.ruleId = integer(row, tablePrefix, QStringLiteral("rule_id"));
    // A NULL scene leaves link.scene as it was default-constructed. A stored name is decoded by
    // EnumNameConverter inside decoded, which receives the column name "scene".
    if (const auto scene = optionalText(row, tablePrefix, QStringLiteral("scene")))
        link.scene = decoded(QStringLiteral("scene"), [&] { return EnumNameConverter<RuleScene>::fromSql(*scene); });
    link.order = optionalText(row, tablePrefix, QStringLiteral("order"));
    return link;
}
