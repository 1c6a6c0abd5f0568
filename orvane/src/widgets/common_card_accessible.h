#pragma once

// A card as assistive technology reads it: named by its header's label; a card that reacts to a press a button
// with a press action, any other a group of what it holds; a selected card selected.

#include "widgets/pressable_accessible.h"

class CommonCard;

class CommonCardAccessible : public PressableAccessible
{
public:
    explicit CommonCardAccessible(CommonCard *card);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

protected:
    bool canPress() const override;
    void press() const override;

private:
    CommonCard *card() const;
};
