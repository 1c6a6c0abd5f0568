#pragma once

// A painted piece of text as assistive technology reads it: static text named by what it shows (the widget's
// `text()`), unless the widget was given a name of its own.
//
//     registerAccessibleInterface<EmojiText, PaintedTextAccessible<EmojiText>>();

#include <QAccessibleWidget>

template <class Widget>
class PaintedTextAccessible : public QAccessibleWidget
{
public:
    explicit PaintedTextAccessible(Widget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const Widget *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};
