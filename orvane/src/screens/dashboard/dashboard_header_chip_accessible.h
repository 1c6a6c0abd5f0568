#pragma once

// A header chip as assistive technology reads it, named by its label: a highlight chip a toggle (the role Qt gives a
// checkable button, the one that reads as on or off in both states over AT-SPI), checked while active; the others
// buttons. Pressing it does what a click does.

#include "widgets/pressable_accessible.h"

class DashboardHeaderChip;

class DashboardHeaderChipAccessible : public PressableAccessible
{
public:
    explicit DashboardHeaderChipAccessible(DashboardHeaderChip *chip);

    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

protected:
    bool canPress() const override;
    void press() const override;

private:
    DashboardHeaderChip *chip() const;
};
