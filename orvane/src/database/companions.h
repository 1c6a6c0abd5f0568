#pragma once

// Row updates of the four tables: one slot per column in column order, each absent or present. A row update
// writes its present slots only. The insert forms take the NOT NULL columns as plain values.

#include "database/column_values.h"
#include "database/slot.h"
#include "enum/enum.h"
#include "models/subscription_info.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

struct TableInfo;

struct ProfilesCompanion
{
    Slot<qint64> id;
    Slot<QString> label;
    Slot<std::optional<QString>> currentGroupName;
    Slot<QString> url;
    Slot<std::optional<QDateTime>> lastUpdateDate;
    Slot<OverwriteType> overwriteType;
    Slot<std::optional<qint64>> scriptId;
    Slot<qint64> autoUpdateDurationMillis;
    Slot<std::optional<SubscriptionInfo>> subscriptionInfo;
    Slot<bool> autoUpdate;
    Slot<QMap<QString, QString>> selectedMap;
    Slot<QSet<QString>> unfoldSet;
    Slot<std::optional<qint64>> order;

    static ProfilesCompanion insert(const QString &label, const QString &url, OverwriteType overwriteType,
                                    qint64 autoUpdateDurationMillis, bool autoUpdate,
                                    const QMap<QString, QString> &selectedMap, const QSet<QString> &unfoldSet);
    static const TableInfo &table();
    ColumnValues columns() const;
    QString toString() const;
    bool operator==(const ProfilesCompanion &) const = default;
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
