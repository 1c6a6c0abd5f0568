#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

// One SQL statement with its values bound to the "?" placeholders in order. Values are never spliced into the text.
struct SqlStatement
{
    QString sql;
    QVariantList bindings;
};

// One result row: result-column name to the stored value (a null QVariant for NULL).
using SqlRow = QHash<QString, QVariant>;

// An SQL identifier in double quotes, so that keywords such as "order" can name columns.
inline QString quoteIdentifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}
