#pragma once

// A list tile as assistive technology reads it: named by its title, described by its subtitle; a switch tile a
// check box with its value, a radio tile a radio button with its choice, a tile that opens or runs something a
// button, any other a list item; the press action taps it as a click does.

#include "widgets/pressable_accessible.h"

class ListItem;

class ListItemAccessible : public PressableAccessible
{
public:
    explicit ListItemAccessible(ListItem *item);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

protected:
    bool canPress() const override;
    void press() const override;

private:
    ListItem *item() const;
};
