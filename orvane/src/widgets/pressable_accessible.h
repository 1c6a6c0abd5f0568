#pragma once

// A painted element that assistive technology can press: it offers the press action while the element takes a
// press, and the action does what a click does.

#include <QAccessibleWidget>

class PressableAccessible : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QStringList actionNames() const override;
    void doAction(const QString &action) override;

protected:
    virtual bool canPress() const = 0;
    virtual void press() const = 0;
};
