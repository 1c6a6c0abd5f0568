#pragma once

// A card of the purchase page as assistive technology reads it: a choice is a radio button, checked while selected;
// an action card (the periods' fold) a button. Named by its first line, described by its other lines and its badge;
// pressing it does what a click does, unless the card does not react (a payment is being prepared).

#include "widgets/pressable_accessible.h"

class PurchaseChoiceCard;

class PurchaseChoiceCardAccessible : public PressableAccessible
{
public:
    explicit PurchaseChoiceCardAccessible(PurchaseChoiceCard *card);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

protected:
    bool canPress() const override;
    void press() const override;

private:
    PurchaseChoiceCard *card() const;
};
