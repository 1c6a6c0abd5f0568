#pragma once

// A header chip as assistive technology reads it: a button named by its label; a highlight chip a toggle, checked
// while active. Pressing it does what a click does.

#include "widgets/pressable_accessible.h"

class DashboardHeaderChip;

class DashboardHeaderChipAccessible : public PressableAccessible
{
public:
    explicit DashboardHeaderChipAccessible(DashboardHeaderChip *chip);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

protected:
    bool canPress() const override;
    void press() const override;

private:
    DashboardHeaderChip *chip() const;
};
