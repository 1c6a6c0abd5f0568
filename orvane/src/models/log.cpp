/*
 * Builds application log lines stamped with the current local time, and filters a logs state's
 * lines by level keyword and by a query matched against payload or level name without regard to
 * case.
 */
#include "models/log.h"

#include "common/datetime_ext.h"

#include <algorithm>

QString logDateTime()
{
    return DateTimeExtension::showFull(QDateTime::currentDateTime());
}

Log Log::app(const QString &payload)
{
    return Log{.logLevel = LogLevel::info, .payload = payload};
}

QList<Log> LogsStateExt::list(const LogsState &state)
{
    // With neither filter set, the stored list is returned whole.
    if (state.keywords.isEmpty() && state.query.isEmpty())
        return state.logs;
    QList<Log> kept;
    for (const Log &log : state.logs) {
        const QString level = enumName(log.logLevel);
        const bool levelChosen = std::all_of(state.keywords.cbegin(), state.keywords.cend(),
                                             [&](const QString &keyword) { return keyword == level; });
        // An empty query is contained in every text, so keywords {"error"} with query "" keep
        // every error line.
        if (levelChosen && (log.payload.contains(state.query, Qt::CaseInsensitive) ||
                            level.contains(state.query, Qt::CaseInsensitive)))
            kept.append(log);
    }
    return kept;
}

ORVANE_RECORD_DEFINE(Log)
ORVANE_RECORD_DEFINE(LogsState)
