#pragma once

// The power button as assistive technology reads it: a toggle button named "加速", checked while the proxy is on,
// busy while it connects, disabled while it cannot be pressed, with a press action that does what a click does.

#include "widgets/pressable_accessible.h"

class GlowPowerButton;

class GlowPowerButtonAccessible : public PressableAccessible
{
public:
    static inline const QString name = QStringLiteral("加速");

    explicit GlowPowerButtonAccessible(GlowPowerButton *button);

    QAccessible::State state() const override;

protected:
    bool canPress() const override;
    void press() const override;

private:
    GlowPowerButton *button() const;
};
