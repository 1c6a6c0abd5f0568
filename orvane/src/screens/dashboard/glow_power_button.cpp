/*
 * Implements the power button, a fixed-size widget whose disc, glow, rings and power glyph are
 * blended from QVariantAnimations running between 0 and 1. setStatus, setEnabledState and
 * setEnhanced change flags and start fades toward new targets. Each animation step repaints the
 * widget, and paintEvent reads the current values. The lit fades follow isLit, the progress ring
 * and spinning arc follow isConnectingShown, and entering the on status plays a one-time confirm
 * pulse that ends by emitting confirmFinished. Pointer and key input end in press, which calls the
 * tap action only while the button is enabled.
 */
#include "screens/dashboard/glow_power_button.h"

#include "screens/dashboard/dashboard_icons.h"
#include "screens/dashboard/glow_power_button_accessible.h"
#include "widgets/accessible_factory.h"
#include "widgets/color_ext.h"
#include "widgets/motion.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb deepBrand = 0xFF5130D0;
constexpr QRgb lightBrand = 0xFF735BEE;

// Maps 0..1 onto 0..1, moving fast at first; for example, t = 0.5 gives 1 - 0.125 = 0.875.
double easeOutCubic(double t)
{
    const double inverse = 1.0 - t;
    return 1.0 - inverse * inverse * inverse;
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    const auto channel = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())), float(channel(from.alphaF(), to.alphaF())));
}

// Scales the colour's own alpha instead of replacing it: an alpha of 0.8 times 0.5 gives 0.4.
// Factors outside 0..1 are clamped.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0) * color.alphaF()));
    return color;
}

// The pen straddles the path, so the radius is reduced by half the pen width to keep the ring's
// outer edge at the given diameter. For example, diameter 158 and width 3 give radius 77.5.
// Invisible rings are skipped.
void drawRing(QPainter &painter, QPointF centre, double diameter, double width, const QColor &color)
{
    if (color.alpha() == 0 || width <= 0)
        return;
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    const double radius = (diameter - width) / 2;
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

GlowPowerButton::GlowPowerButton(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("glowPowerButton"));
    setFixedSize(kBoxSize, kBoxSize);
    setAttribute(Qt::WA_Hover);
    registerAccessibleInterface<GlowPowerButton, GlowPowerButtonAccessible>();
    // Every step of every animation schedules a repaint.
    for (QVariantAnimation *animation :
         {&m_lit, &m_ringLit, &m_outerRing, &m_progressRing, &m_spin, &m_press, &m_confirm})
        connect(animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(1400);
    // The spin loops without end; it is stopped only by the progress ring's finished handler.
    m_spin.setLoopCount(-1);
    m_confirm.setStartValue(0.0);
    m_confirm.setEndValue(1.0);
    m_confirm.setDuration(300);
    // When the pulse ends, m_confirmRest is set to 1 before confirmFinished is emitted.
    connect(&m_confirm, &QVariantAnimation::finished, this, [this] {
        m_confirmRest = 1.0;
        update();
        Q_EMIT confirmFinished();
    });
    // The spin stops only after the progress ring's fade has finished and connecting is no longer
    // shown, so the arc keeps turning while it fades out.
    connect(&m_progressRing, &QVariantAnimation::finished, this, [this] {
        if (!isConnectingShown())
            m_spin.stop();
    });
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

double GlowPowerButton::valueOf(const QVariantAnimation &animation)
{
    return animation.currentValue().toDouble();
}

bool GlowPowerButton::isLit() const
{
    return m_status != GlowPowerButtonStatus::off && m_enabled;
}

// Each fade restarts from the current value, so a fade that reverses midway continues smoothly; an
// idle animation already at its target is left alone.
void GlowPowerButton::fade(QVariantAnimation &animation, bool shown, int durationMs)
{
    const double target = shown ? 1.0 : 0.0;
    if (animation.state() != QAbstractAnimation::Running && valueOf(animation) == target)
        return;
    animation.stop();
    animation.setStartValue(valueOf(animation));
    animation.setEndValue(target);
    animation.setDuration(durationMs);
    animation.start();
}

void GlowPowerButton::setStatus(GlowPowerButtonStatus status)
{
    if (status == m_status)
        return;
    const GlowPowerButtonStatus previous = m_status;
    m_status = status;
    tellStateChanged();
    // Entering on restarts the confirm pulse from zero; leaving on cancels it and resets the rest
    // value.
    if (status == GlowPowerButtonStatus::on) {
        m_confirm.stop();
        m_confirmRest = 0;
        m_confirm.start();
    } else if (previous == GlowPowerButtonStatus::on) {
        m_confirm.stop();
        m_confirmRest = 0;
    }
    fadeLit();
    fade(m_progressRing, isConnectingShown(), 160);
    if (isConnectingShown() && m_spin.state() != QAbstractAnimation::Running)
        m_spin.start();
    update();
}

void GlowPowerButton::fadeLit()
{
    fade(m_lit, isLit(), kGlowFadeMs);
    fade(m_ringLit, isLit(), kRingFadeMs);
}

void GlowPowerButton::setEnabledState(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    tellStateChanged();
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    Q_EMIT enabledStateChanged(enabled);
    // A disabled button drops hover and press, so no pressed scale is left behind.
    if (!enabled) {
        m_hovered = false;
        setPressed(false);
    }
    fadeLit();
    // The outer ring needs both the enhanced flag and the enabled state.
    fade(m_outerRing, m_enhanced && m_enabled, 220);
    fade(m_progressRing, isConnectingShown(), 160);
    if (isConnectingShown() && m_spin.state() != QAbstractAnimation::Running)
        m_spin.start();
    update();
}

void GlowPowerButton::setEnhanced(bool enhanced)
{
    if (enhanced == m_enhanced)
        return;
    m_enhanced = enhanced;
    fade(m_outerRing, m_enhanced && m_enabled, 220);
    update();
}

void GlowPowerButton::setDimmed(bool dimmed)
{
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

void GlowPowerButton::setDiameter(double size)
{
    m_size = size;
    update();
}

// m_spin is left out of the check because it loops without end and would never settle.
bool GlowPowerButton::isSettled() const
{
    for (const QVariantAnimation *animation :
         {&m_lit, &m_ringLit, &m_outerRing, &m_progressRing, &m_press, &m_confirm}) {
        if (animation->state() == QAbstractAnimation::Running)
            return false;
    }
    return true;
}

double GlowPowerButton::currentScale() const
{
    // Fully pressed, the scale is 0.96. While lit, the pulse multiplies it by 1 + 0.045 * (1 - |2v
    // - 1|): 1.045 at v = 0.5, and back to 1 at both ends.
    double scale = 1.0 - 0.04 * valueOf(m_press);
    if (isLit()) {
        const double v = confirmValue();
        scale *= 1.0 + 0.045 * std::clamp(1.0 - std::abs(2.0 * v - 1.0), 0.0, 1.0);
    }
    return scale;
}

QColor GlowPowerButton::tuneColor(const QColor &color, double hueShift, double saturationDelta, double lightnessDelta)
{
    const QColor hsl = color.toHsl();
    // hslHueF is -1 for achromatic colours, and max turns that into 0. Example: hue 350 shifted by
    // 20 gives fmod(370, 360) = 10.
    double hue = std::fmod(std::max(0.0, double(hsl.hslHueF())) * 360.0 + hueShift, 360.0);
    // fmod keeps the sign of a negative shift: hue 2 shifted by -7 gives -5, which becomes 355.
    if (hue < 0)
        hue += 360.0;
    const double saturation = std::clamp(double(hsl.hslSaturationF()) + saturationDelta, 0.0, 1.0);
    const double lightness = std::clamp(double(hsl.lightnessF()) + lightnessDelta, 0.0, 1.0);
    return QColor::fromHslF(float(hue / 360.0), float(saturation), float(lightness), hsl.alphaF()).toRgb();
}

void GlowPowerButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = Theme::current().scheme();
    const bool dark = Theme::current().isDark();
    // In the dark theme the brand colours are darkened slightly, and the accent is derived from
    // the light brand colour.
    const QColor deep = dark ? tuneColor(QColor::fromRgba(deepBrand), 0, 0.03, -0.03) : QColor::fromRgba(deepBrand);
    const QColor light = dark ? tuneColor(QColor::fromRgba(lightBrand), 0, 0.02, -0.02) : QColor::fromRgba(lightBrand);
    const QColor accent = dark ? tuneColor(light, 8, 0.06, 0.12) : tuneColor(light, 6, 0.03, 0.05);
    const double lit = valueOf(m_lit);
    const double ringLit = valueOf(m_ringLit);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_dimmed)
        painter.setOpacity(0.5);
    const QPointF centre = QRectF(rect()).center();
    // Scaling around the centre lets press and pulse shrink or grow the whole button in place.
    painter.translate(centre);
    const double scale = currentScale();
    painter.scale(scale, scale);
    painter.translate(-centre);

    // The glow behind the disc.
    if (lit > 0) {
        // The glow reaches 28 pixels past the disc: with a diameter of 138 its radius is 97.
        QRadialGradient glow(centre, m_size / 2 + 28);
        glow.setColorAt(0.0, withAlpha(accent, 0.45 * lit));
        glow.setColorAt(0.7, withAlpha(accent, 0.18 * lit));
        glow.setColorAt(1.0, withAlpha(accent, 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, m_size / 2 + 28, m_size / 2 + 28);
    }
    // The inner and outer rings have fixed diameters of 158 and 172, whatever m_size is.
    drawRing(painter, centre, 158, 3, withAlpha(accent, 0.55 * ringLit));
    drawRing(painter, centre, 172, 1.2, withAlpha(accent, 0.7 * valueOf(m_outerRing)));

    const double progress = valueOf(m_progressRing);
    if (progress > 0) {
        QPen pen(withAlpha(accent, progress), 3.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double radius = (158 - 3.6) / 2;
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        const double start = m_spin.currentValue().toDouble();
        // Qt arc angles are in sixteenths of a degree and positive means counter-clockwise, so
        // negating the spin angle makes the start turn clockwise. A span of -100 draws a
        // 100-degree arc in the same direction.
        painter.drawArc(box, int(-start * 16), int(-100 * 16));
    }

    const double confirm = confirmValue();
    // The pulse ring is drawn only while lit and partway through the pulse.
    if (isLit() && confirm > 0 && confirm < 1) {
        const double e = easeOutCubic(confirm);
        // Example at confirm 0.5: e = 0.875, so in the light theme the opacity is 0.125 * 0.32 =
        // 0.04 and the ring is scaled by 1.1925.
        const double opacity = (1 - e) * 0.32 * (dark ? 0.82 : 1.0);
        painter.save();
        painter.translate(centre);
        painter.scale(1 + 0.22 * e, 1 + 0.22 * e);
        painter.translate(-centre);
        drawRing(painter, centre, m_size + 12, 3 - 2.1 * e, withAlpha(accent, opacity));
        painter.restore();
    }

    // The disc: its shadow (stronger under the pointer while unlit), fill, border and inner disc.
    const double shadowAlpha = (1 - lit) * (m_hovered ? 0.22 : 0.10) + lit * 0.25;
    // Three layers, each 2 pixels wider and with its alpha divided by step + 1, shifted 3 pixels
    // down, give a soft shadow. Past half lit it is tinted with the deep brand colour.
    for (int step = 3; step >= 1; --step) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(lit > 0.5 ? deep : scheme.shadow, shadowAlpha / (step + 1)));
        painter.drawEllipse(centre + QPointF(0, 3), m_size / 2 + step * 2, m_size / 2 + step * 2);
    }
    const QColor border = m_enabled ? scheme.primary : scheme.outlineVariant;
    painter.setBrush(mix(scheme.surface, deep, lit));
    // The border fades out as the disc lights up, and no pen is set once it is fully lit.
    painter.setPen(lit < 1 ? QPen(withAlpha(border, 1 - lit), 3) : Qt::NoPen);
    painter.drawEllipse(centre, m_size / 2 - 1.5, m_size / 2 - 1.5);
    // The inner disc grows as the ring lights: with a diameter of 138 its radius goes from 57 at 0
    // to 59 at 1.
    const double inner = (m_size - 24 + 4 * ringLit) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(light, ringLit));
    painter.drawEllipse(centre, inner, inner);

    const QColor unlitIcon = m_enabled ? scheme.primary : scheme.outline;
    // Lit, the icon lies on the inner disc of brand colours, not on the scheme's primary.
    const QColor litIcon = ColorExtension::readableOn(scheme.onPrimary, light, 3.0);
    painter.setPen(mix(unlitIcon, litIcon, lit));
    painter.setFont(Theme::iconFont(48));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, QString(QChar(DashboardIcons::power)));
    // The focus ring sits 4 pixels outside the disc and is drawn only while enabled.
    if (hasFocus() && m_enabled) {
        drawRing(painter, centre, m_size + 8, 2, scheme.secondary);
    }
}

void GlowPowerButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

void GlowPowerButton::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    m_press.stop();
    m_press.setStartValue(valueOf(m_press));
    m_press.setEndValue(pressed ? 1.0 : 0.0);
    m_press.setDuration(110);
    m_press.setEasingCurve(QEasingCurve::OutCubic);
    m_press.start();
}

void GlowPowerButton::enterEvent(QEnterEvent *)
{
    if (m_enabled)
        setHovered(true);
}

void GlowPowerButton::leaveEvent(QEvent *)
{
    if (!m_enabled)
        return;
    setHovered(false);
    setPressed(false);
}

void GlowPowerButton::mousePressEvent(QMouseEvent *event)
{
    if (!m_enabled || event->button() != Qt::LeftButton)
        return event->ignore();
    setPressed(true);
}

void GlowPowerButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_enabled || event->button() != Qt::LeftButton)
        return event->ignore();
    const bool wasPressed = m_pressed;
    setPressed(false);
    const QPointF offset = event->position() - QRectF(rect()).center();
    // The release must land within the round disc, not merely inside the square widget; dragging
    // off the disc before release cancels the press.
    const bool onDisc = std::hypot(offset.x(), offset.y()) <= m_size / 2;
    if (wasPressed && onDisc)
        press();
}

void GlowPowerButton::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Space and Enter call press directly, with no press animation.
    if (m_enabled && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
        return press();
    QWidget::keyPressEvent(event);
}

void GlowPowerButton::press()
{
    if (m_enabled && m_onTap)
        m_onTap();
}

void GlowPowerButton::tellStateChanged()
{
    // The set marks which states may have changed (checked, busy and disabled); readers ask for
    // the actual values.
    QAccessible::State changed;
    changed.checked = true;
    changed.busy = true;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}
