#pragma once

// The text a tool tip shows for `tip`: Qt draws a tip that looks like markup (Qt::mightBeRichText) as rich text, and
// any other as it is.

#include <QTextDocument>

inline QString shownToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}
