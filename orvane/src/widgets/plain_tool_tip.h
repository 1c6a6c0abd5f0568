#pragma once

// Tool tips that show their text as it is. Qt takes a tip that looks like markup (Qt::mightBeRichText) for rich
// text: the tags of a line name or an error would be rendered and the files an <img> names read. Every tip whose
// text comes from outside goes through this.

#include <QString>

class QWidget;

// The tip for `text`: escaped, in a paragraph that keeps its spaces and line breaks and does not wrap, as a plain
// tip shows; empty (no tip) for an empty text.
QString plainToolTip(const QString &text);

// Gives `widget` the tip for `text`, and assistive technology the text itself as the widget's description: it
// reads a tip as it is set, markup and all.
void setPlainToolTip(QWidget *widget, const QString &text);
