/*
 * Puts the press action first among the widget's accessible actions whenever canPress allows it,
 * and runs press when that action is requested.
 */
#include "widgets/pressable_accessible.h"

QStringList PressableAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (canPress())
        names.prepend(pressAction());
    return names;
}

void PressableAccessible::doAction(const QString &action)
{
    if (action == pressAction())
        press();
    else
        QAccessibleWidget::doAction(action);
}
