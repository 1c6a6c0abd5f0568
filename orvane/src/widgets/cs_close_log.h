#pragma once

// The close log: numbered steps of a back press, appended to "cs_close_log.txt" beside the executable, so that
// the last line tells how far the press got when the window hangs. Writing never fails the caller.

#include <QDateTime>
#include <QString>

// One line of the file: local time (ISO-8601 extended, milliseconds, no zone), a blank, "[CSClose] ", the text
// and a line feed.
QString closeLogLine(const QDateTime &time, const QString &text);

// Prints "[CSClose] <text>" to the debug console and appends closeLogLine(now, text) to the file, synchronously.
// Errors (read-only directory, full disk) are ignored.
void csCloseLog(const QString &text);

// The file written to: "cs_close_log.txt" in the directory of the running executable.
QString closeLogPath();
