#pragma once

// A log line of the application or of the core, and the filter state of the logs view.

#include "enum/enum.h"
#include "models/record.h"

#include <QList>
#include <QString>

// The current local time as a log line carries it: "2024-05-01 12:30:05".
QString logDateTime();

// A line is stamped with the time it was read: whatever stands under "dateTime" is ignored on reading.
struct LogReadTimeCodec
{
    void read(const Json &, QString &) const {}
};

// The keys "LogLevel" and "Payload" are the core's. The text form is also the line format of the log export.
struct Log
{
    LogLevel logLevel = LogLevel::info;
    QString payload;
    QString dateTime = logDateTime();

    // An application line: level info, stamped now.
    static Log app(const QString &payload);

    ORVANE_RECORD(Log, ORVANE_FIELD(logLevel, "LogLevel"), ORVANE_FIELD(payload, "Payload"),
                  ORVANE_FIELD(dateTime, LogReadTimeCodec{}))
};

struct LogsState
{
    // Oldest first.
    QList<Log> logs;
    // Level names chosen as filters.
    QList<QString> keywords;
    QString query;
    bool autoScrollToEnd = true;

    ORVANE_RECORD(LogsState, ORVANE_FIELD(logs), ORVANE_FIELD(keywords), ORVANE_FIELD(query),
                  ORVANE_FIELD(autoScrollToEnd))
};

namespace LogsStateExt {
// The lines, in order, whose level name equals every keyword (so no keyword keeps every level, two different
// keywords keep nothing) and whose payload or level name contains the query, ignoring case.
QList<Log> list(const LogsState &state);
} // namespace LogsStateExt
