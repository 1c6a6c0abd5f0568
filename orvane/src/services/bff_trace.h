#pragma once

#include <QLoggingCategory>
#include <QString>

// The backend client's diagnostic trace: lines "[BFF] ..." in the logging category "orvane.bff", off unless
// enabled through QT_LOGGING_RULES. Callers pass only methods, redacted URLs, statuses and failure kinds: never
// a token, a password, a header value or a body.
Q_DECLARE_LOGGING_CATEGORY(lcBff)

void bffTrace(const QString &text);
