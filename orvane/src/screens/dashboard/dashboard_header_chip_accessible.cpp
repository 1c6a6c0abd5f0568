/*
 * Describes a header chip to assistive technology. The name falls back to the chip's text when no
 * accessible name is set. The role and the checkable and checked flags come from the highlight and
 * active flags. Pressing is allowed only while the chip has a tap action. A press is carried out
 * as click(), so it runs the same handler a pointer would.
 */
#include "screens/dashboard/dashboard_header_chip_accessible.h"

#include "screens/dashboard/dashboard_header_chip.h"

DashboardHeaderChipAccessible::DashboardHeaderChipAccessible(DashboardHeaderChip *chip)
    : PressableAccessible(chip, QAccessible::Button)
{
}

DashboardHeaderChip *DashboardHeaderChipAccessible::chip() const
{
    // The interface is registered for DashboardHeaderChip objects, so the object it wraps is such
    // a chip.
    return static_cast<DashboardHeaderChip *>(object());
}

QString DashboardHeaderChipAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && chip()->accessibleName().isEmpty())
        return chip()->text();
    return PressableAccessible::text(t);
}

QAccessible::Role DashboardHeaderChipAccessible::role() const
{
    return chip()->isHighlight() ? QAccessible::CheckBox : QAccessible::Button;
}

QAccessible::State DashboardHeaderChipAccessible::state() const
{
    // Focus, visibility and the other base flags come from QAccessibleWidget; only the toggle
    // flags are replaced.
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = chip()->isHighlight();
    state.checked = chip()->isHighlight() && chip()->isActive();
    return state;
}

bool DashboardHeaderChipAccessible::canPress() const
{
    return chip()->isTappable();
}

void DashboardHeaderChipAccessible::press() const
{
    chip()->click();
}
