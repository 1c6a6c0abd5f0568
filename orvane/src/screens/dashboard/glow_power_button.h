#pragma once

// The dashboard's round power button: a disc with the power icon that lights up in the brand violet while
// connecting or on, with a glow, a ring, an outer ring while the game mode is on, a turning progress ring while
// connecting, and a fading confirm ring (with a short swell of the whole button) when it turns on. Hover
// strengthens the unlit disc's shadow; a press shrinks it to 96 %. Disabled, it takes no input at all. Assistive
// technology reads it as a toggle button (glow_power_button_accessible.h).

#include "screens/dashboard/power_button_status.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class GlowPowerButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBoxSize = 190;
    // The lit state's fade: the glow and the disc, and (quicker) the 158-unit ring and the inner disc.
    static constexpr int kGlowFadeMs = 220;
    static constexpr int kRingFadeMs = 180;

    explicit GlowPowerButton(QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap)
    {
        m_onTap = std::move(onTap);
    }
    // What a click on the disc, Space, Enter and assistive technology's press do: the tap action, while enabled.
    void press();
    // A change to `on` from another status runs the confirm pulse; a change away from `on` cuts it back to rest.
    void setStatus(GlowPowerButtonStatus status);
    void setEnabledState(bool enabled);
    void setEnhanced(bool enhanced);
    // Drawn at half opacity (while the dashboard syncs).
    void setDimmed(bool dimmed);
    void setDiameter(double size);

    GlowPowerButtonStatus status() const
    {
        return m_status;
    }
    bool isEnabledState() const
    {
        return m_enabled;
    }
    bool isEnhanced() const
    {
        return m_enhanced;
    }
    // Connecting or on, and enabled.
    bool isLit() const;
    bool isConnectingShown() const
    {
        return m_status == GlowPowerButtonStatus::connecting && m_enabled;
    }
    double confirmValue() const
    {
        return m_confirm.state() == QAbstractAnimation::Running ? m_confirm.currentValue().toDouble() : m_confirmRest;
    }
    bool isConfirmRunning() const
    {
        return m_confirm.state() == QAbstractAnimation::Running;
    }
    bool isHovered() const
    {
        return m_hovered;
    }
    bool isPressed() const
    {
        return m_pressed;
    }
    // The length of the last fade of the glow and of the ring, in ms.
    int glowFadeMs() const
    {
        return m_lit.duration();
    }
    int ringFadeMs() const
    {
        return m_ringLit.duration();
    }
    // No fade, press or confirm pulse is running (the progress ring may turn).
    bool isSettled() const;
    // The whole button's scale at this moment: the press and the confirm swell.
    double currentScale() const;

    // The colour tuned in hue, saturation and lightness (each of the last two clamped to 0..1).
    static QColor tuneColor(const QColor &color, double hueShift, double saturationDelta, double lightnessDelta);

    QSize sizeHint() const override
    {
        return {kBoxSize, kBoxSize};
    }

Q_SIGNALS:
    void confirmFinished();
    // The button may be pressed (and focused) now, or no longer.
    void enabledStateChanged(bool enabled);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Tells assistive technology that the checked, busy or disabled state may have changed.
    void tellStateChanged();
    void setHovered(bool hovered);
    void setPressed(bool pressed);
    void fade(QVariantAnimation &animation, bool shown, int durationMs);
    void fadeLit();
    static double valueOf(const QVariantAnimation &animation);

    std::function<void()> m_onTap;
    GlowPowerButtonStatus m_status = GlowPowerButtonStatus::off;
    bool m_enabled = false;
    bool m_enhanced = false;
    bool m_dimmed = false;
    double m_size = 138;
    bool m_hovered = false;
    bool m_pressed = false;
    double m_confirmRest = 0;
    QVariantAnimation m_lit;
    QVariantAnimation m_ringLit;
    QVariantAnimation m_outerRing;
    QVariantAnimation m_progressRing;
    QVariantAnimation m_spin;
    QVariantAnimation m_press;
    QVariantAnimation m_confirm;
};
