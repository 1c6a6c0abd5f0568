#pragma once

// Row updates of the four tables: one slot per column in column order, each absent or present. A row update
// writes its present slots only. The insert forms take the NOT NULL columns as plain values.

#include "database/column_values.h"
#include "database/slot.h"
#include "enum/enum.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct TableInfo;

// The profiles' row update is no slot list but the columns it writes, each encoded: its columns follow the table's
// one column list (ProfilesTable::columns), so a profile field is written nowhere else.
struct ProfilesCompanion
{
    ColumnValues values;

    static const TableInfo &table();
    ColumnValues columns() const
    {
        return values;
    }
};

struct ScriptsCompanion
{
    Slot<qint64> id;
    Slot<QString> label;
    Slot<QDateTime> lastUpdateTime;

    static ScriptsCompanion insert(const QString &label, const QDateTime &lastUpdateTime);
    static const TableInfo &table();
    ColumnValues columns() const;
    QString toString() const;
    bool operator==(const ScriptsCompanion &) const = default;
};

struct RulesCompanion
{
    Slot<qint64> id;
    Slot<QString> value;

    static const TableInfo &table();
    ColumnValues columns() const;
    QString toString() const;
    bool operator==(const RulesCompanion &) const = default;
};

struct ProfileRuleLinksCompanion
{
    Slot<QString> id;
    Slot<std::optional<qint64>> profileId;
    Slot<qint64> ruleId;
    Slot<std::optional<RuleScene>> scene;
    Slot<std::optional<QString>> order;
    // SQLite's row number of the link row (its key is text); every writer leaves it absent.
    Slot<qint64> rowid;

    static ProfileRuleLinksCompanion insert(const QString &id, qint64 ruleId);
    static const TableInfo &table();
    ColumnValues columns() const;
    QString toString() const;
    bool operator==(const ProfileRuleLinksCompanion &) const = default;
};
