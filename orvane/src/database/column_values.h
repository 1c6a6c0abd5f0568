#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// One column to write: its name and the encoded value (a null QVariant writes NULL).
struct ColumnValue
{
    QString column;
    QVariant value;
};

// The columns a row update writes, in column order.
using ColumnValues = QList<ColumnValue>;
