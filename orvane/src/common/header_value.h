#pragma once

#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// An HTTP header value with parameters, such as `attachment; filename="a;b.yaml"; filename*=UTF-8''%E4%B8%AD`.
// Parameters are separated by ";", names are case-insensitive (kept in lower case), values are tokens or quoted
// strings with backslash escapes. Parsing is lenient: it never fails, malformed parts are read as well as they go.
struct HeaderValue
{
    QString value;
    // A parameter written without "=" maps to no value; a repeated name keeps its last value.
    QMap<QString, std::optional<QString>> parameters;

    static HeaderValue parse(QStringView text);
};
