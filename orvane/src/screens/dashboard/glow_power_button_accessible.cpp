/*
 * Adapts the power button for assistive technology. Each state query reads the button's status and
 * enabled flag afresh, and the press action goes through the button's own press, so an accessible
 * press and a click take one path.
 */
#include "screens/dashboard/glow_power_button_accessible.h"

#include "screens/dashboard/glow_power_button.h"

GlowPowerButtonAccessible::GlowPowerButtonAccessible(GlowPowerButton *button)
    : PressableAccessible(button, QAccessible::Button, name)
{
}

GlowPowerButton *GlowPowerButtonAccessible::button() const
{
    return static_cast<GlowPowerButton *>(object());
}

QAccessible::State GlowPowerButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->status() == GlowPowerButtonStatus::on;
    state.busy = button()->isConnectingShown();
    // Keeps Qt's own disabled flag and adds the button's separate enabled state.
    state.disabled = state.disabled || !button()->isEnabledState();
    return state;
}

bool GlowPowerButtonAccessible::canPress() const
{
    return button()->isEnabledState();
}

void GlowPowerButtonAccessible::press() const
{
    button()->press();
}
