/*
 * Defines the category with info as its default threshold, so the debug-level traces stay off.
 */
#include "services/bff_trace.h"

Q_LOGGING_CATEGORY(lcBff, "orvane.bff", QtInfoMsg)

void bffTrace(const QString &text)
{
    qCDebug(lcBff).noquote() << QStringLiteral("[BFF] ") + text;
}
