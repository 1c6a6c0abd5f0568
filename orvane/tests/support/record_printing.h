#pragma once

// Lets QCOMPARE print records and enumerations by their text form when a comparison fails.

#include "models/record.h"

#include <QByteArray>

template <rec::Record R>
char *toString(const R &record)
{
    return qstrdup(record.toString().toUtf8().constData());
}

template <TableEnum E>
char *toString(const E &value)
{
    return qstrdup(enumText(value).toUtf8().constData());
}
