#pragma once

// The power button as assistive technology reads it: a toggle button named "加速", checked while the proxy is on,
// busy while it connects, disabled while it cannot be pressed, with a press action that does what a click does.

#include <QAccessibleWidget>

class GlowPowerButton;

class GlowPowerButtonAccessible : public QAccessibleWidget
{
public:
    static inline const QString name = QStringLiteral("加速");

    explicit GlowPowerButtonAccessible(GlowPowerButton *button);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &action) override;

private:
    GlowPowerButton *button() const;
};
