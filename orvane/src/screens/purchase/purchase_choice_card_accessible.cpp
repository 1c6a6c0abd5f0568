/*
 * Maps a PurchaseChoiceCard to the accessibility interface. Every answer is read from the card on
 * each call: the role from isAction, the checked state from isSelected, disabled from isReacting.
 * A press goes through the card's own press, so the same gate applies as to a click.
 */
#include "screens/purchase/purchase_choice_card_accessible.h"

#include "screens/purchase/purchase_choice_card.h"

PurchaseChoiceCardAccessible::PurchaseChoiceCardAccessible(PurchaseChoiceCard *card) : PressableAccessible(card) {}

PurchaseChoiceCard *PurchaseChoiceCardAccessible::card() const
{
    // The cast holds because the constructor only takes a PurchaseChoiceCard.
    return static_cast<PurchaseChoiceCard *>(object());
}

QAccessible::Role PurchaseChoiceCardAccessible::role() const
{
    return card()->isAction() ? QAccessible::Button : QAccessible::RadioButton;
}

QString PurchaseChoiceCardAccessible::text(QAccessible::Text t) const
{
    // A name or description set on the widget itself wins over the card's texts.
    QString own = QAccessibleWidget::text(t);
    if (!own.isEmpty())
        return own;
    const QStringList lines = card()->shownTexts();
    if (t == QAccessible::Name)
        return lines.value(0);
    if (t == QAccessible::Description)
        return lines.mid(1).join(QLatin1Char(' '));
    return own;
}

QAccessible::State PurchaseChoiceCardAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (!card()->isAction()) {
        state.checkable = true;
        state.checked = card()->isSelected();
    }
    // Disabled also keeps whatever the base interface reports, e.g. a disabled widget.
    state.disabled = state.disabled || !card()->isReacting();
    return state;
}

bool PurchaseChoiceCardAccessible::canPress() const
{
    return card()->isReacting();
}

void PurchaseChoiceCardAccessible::press() const
{
    card()->press();
}
