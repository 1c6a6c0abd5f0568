/*
 * Presents a CommonCard to assistive technology: a button with a press action when it has one,
 * else a grouping, marked selected as the card is. Its name falls back to the header label.
 */
#include "widgets/common_card_accessible.h"

#include "widgets/common_card.h"

CommonCardAccessible::CommonCardAccessible(CommonCard *card) : PressableAccessible(card) {}

CommonCard *CommonCardAccessible::card() const
{
    return static_cast<CommonCard *>(object());
}

QAccessible::Role CommonCardAccessible::role() const
{
    return card()->isPressable() ? QAccessible::Button : QAccessible::Grouping;
}

QString CommonCardAccessible::text(QAccessible::Text t) const
{
    // An explicit accessible name wins; the header label is used only when that is empty and a
    // header exists.
    if (t == QAccessible::Name && card()->accessibleName().isEmpty() && card()->info())
        return card()->info()->label;
    return QAccessibleWidget::text(t);
}

QAccessible::State CommonCardAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selected = card()->isSelected();
    return state;
}

bool CommonCardAccessible::canPress() const
{
    return card()->isPressable();
}

void CommonCardAccessible::press() const
{
    card()->press();
}
