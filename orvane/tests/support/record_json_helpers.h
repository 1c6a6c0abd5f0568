#pragma once

// Helpers of the tests that read and write records as JSON.

#include "common/json.h"
#include "models/record_read_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline Json parse(const QByteArray &json)
{
    return Json::parse(json.toStdString());
}

// QCOMPARE cannot take Json itself: its implicit conversions make QTest's overloads ambiguous.
inline QString dumped(const Json &json)
{
    return QString::fromStdString(json.dump());
}

// The message of the RecordReadError that `read` throws; "<no error>" when it reads.
QString readError(auto read)
{
    try {
        read();
    } catch (const RecordReadError &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

// The object's keys in their order.
inline QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto entry = object.cbegin(); entry != object.cend(); ++entry)
        keys.append(QString::fromStdString(entry.key()));
    return keys;
}
