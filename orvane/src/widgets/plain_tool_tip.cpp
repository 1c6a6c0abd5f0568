/*
 * Turns outside text into a tool tip that Qt shows literally, and gives assistive technology the
 * unescaped text.
 */
#include "widgets/plain_tool_tip.h"

#include <QWidget>

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaping turns <, > and & into entities, so any tags show as typed.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(plainToolTip(text));
    widget->setAccessibleDescription(text);
}
