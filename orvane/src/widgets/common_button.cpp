/*
 * Paints two press buttons from the current theme's colour scheme. CommonButton picks a background
 * and content colour by kind, lays the hover/press state layer over it, draws the label (and
 * optional leading glyph) through the virtual paintContent, then the focus ring. IconButton draws
 * one glyph on an optional circle; switchGlyph keeps the outgoing glyph in m_leaving while
 * m_switch runs from 0 to 1, and paintEvent draws both glyphs at that point. Both follow
 * Theme::changed because their colours and size hints are read from the theme at call time.
 */
#include "widgets/common_button.h"

#include "common/num_ext.h"
#include "widgets/animated_boxes.h"
#include "widgets/color_ext.h"
#include "widgets/focus_ring.h"
#include "widgets/motion.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

using ColorExtension::stateLayer;

CommonButton::CommonButton(const QString &text, Kind kind, QWidget *parent) : PressButton(parent), m_kind(kind)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    FocusRing::track(this);
    // sizeHint measures with the theme's font, so a theme change needs a new layout as well as a
    // repaint.
    connect(&Theme::current(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void CommonButton::setCompact(bool compact)
{
    m_compact = compact;
    updateGeometry();
}

QSize CommonButton::sizeHint() const
{
    const QFontMetrics metrics(Theme::current().text(TypeRole::labelLarge).font);
    // Side padding is 8 when compact, 12 for text buttons, else 24. Example: a 60 px label on a
    // tonal button with an icon gives 60 + 18 + 8 + 2 × 24 = 134 wide.
    const int side = m_compact ? 8 : (m_kind == Kind::text ? 12 : 24);
    // A compact height is the font height plus 12 but at least 32: a font height of 17 gives 32,
    // one of 24 gives 36. Other buttons are always 40 high.
    const int height = m_compact ? std::max(32, metrics.height() + 12) : 40;
    const int icon = m_leadingIcon ? kIconSize + kIconGap : 0;
    return {metrics.horizontalAdvance(text()) + icon + 2 * side, height};
}

void CommonButton::setLeadingIcon(char16_t glyph)
{
    m_leadingIcon = glyph;
    updateGeometry();
    update();
}

void CommonButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QColor background;
    QColor content;
    switch (m_kind) {
    case Kind::filled:
        background = s.primary;
        content = s.onPrimary;
        break;
    case Kind::tonal:
        background = s.secondaryContainer;
        content = s.onSecondaryContainer;
        break;
    case Kind::text:
        background = Qt::transparent;
        content = s.primary;
        break;
    }
    // Disabling replaces the kind's colours: filled and tonal get onSurface at alpha 31 of 255
    // (about 12 %), text stays transparent, and content is onSurface at 38 %.
    if (!isEnabled()) {
        background = m_kind == Kind::text ? QColor(Qt::transparent) : ColorExtension::withAlpha(s.onSurface, 31);
        content = ColorExtension::opacity38(s.onSurface);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget; a radius of half the
    // height makes the ends fully round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, radius, radius);
    // The state layer is drawn only when enabled, over the background, tinted from the content
    // colour by hover and press.
    if (isEnabled()) {
        painter.setBrush(stateLayer(content, underMouse(), isDown()));
        painter.drawRoundedRect(box, radius, radius);
    }
    // Content is painted after the surface and state layer but before the focus ring, so an
    // override of paintContent keeps both.
    paintContent(painter, content);
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), radius);
}

void CommonButton::paintContent(QPainter &painter, const QColor &content)
{
    painter.setPen(content);
    const QFont label = Theme::current().text(TypeRole::labelLarge).font;
    if (!m_leadingIcon) {
        painter.setFont(label);
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // Icon and label centred together.
    const int labelWidth = QFontMetrics(label).horizontalAdvance(text());
    // Centres the icon, gap and label as one group. Example: width 134 and a 60 px label give (134
    // − (18 + 8 + 60)) / 2 = 24.
    const double left = (width() - (kIconSize + kIconGap + labelWidth)) / 2.0;
    painter.setFont(Theme::iconFont(kIconSize));
    painter.drawText(QRectF(left, 0, kIconSize, height()), Qt::AlignCenter, QString(QChar(*m_leadingIcon)));
    painter.setFont(label);
    // The label starts right after the icon and gap, left-aligned, so it lands where the centring
    // above measured it.
    painter.drawText(QRectF(left + kIconSize + kIconGap, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

IconButton::IconButton(char16_t icon, QWidget *parent) : PressButton(parent), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    FocusRing::track(this);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // m_switch drives a glyph switch: each value repaints, and its end clears m_leaving.
    m_switch.setStartValue(0.0);
    m_switch.setEndValue(1.0);
    m_switch.setDuration(int(Motion::kMedium.count()));
    connect(&m_switch, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_switch, &QVariantAnimation::finished, this, [this] {
        m_leaving = 0;
        update();
    });
}

void IconButton::setGlyph(char16_t icon)
{
    // Stops any running switch so the new glyph shows at once with no outgoing one.
    m_switch.stop();
    m_leaving = 0;
    m_icon = icon;
    update();
}

void IconButton::switchGlyph(char16_t icon)
{
    // Switching to the glyph already shown starts no animation.
    if (icon == m_icon)
        return;
    // Called mid-switch, the glyph that was entering becomes the leaving one and the animation
    // restarts from 0.
    m_leaving = m_icon;
    m_icon = icon;
    m_switch.stop();
    m_switch.start();
}

void IconButton::paintGlyph(QPainter &painter, char16_t glyph, double opacity, double scale, double turns) const
{
    painter.save();
    // Multiplies into the painter's current opacity, clamped to 0–1.
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    // Rotation and scale act about the widget's centre: move the origin there, rotate by turns ×
    // 360 degrees (0.25 turns is 90°), scale, move back.
    painter.translate(QRectF(rect()).center());
    painter.rotate(turns * 360);
    painter.scale(scale, scale);
    painter.translate(-QRectF(rect()).center());
    painter.drawText(rect(), Qt::AlignCenter, QString(QChar(glyph)));
    painter.restore();
}

void IconButton::setStyle(Style style)
{
    m_style = style;
    update();
}

void IconButton::setCompact(bool compact)
{
    m_compact = compact;
    updateGeometry();
}

bool IconButton::event(QEvent *event)
{
    // The tool tip is mirrored into the accessible name whenever it changes.
    if (event->type() == QEvent::ToolTipChange)
        setAccessibleName(toolTip());
    return QAbstractButton::event(event);
}

QSize IconButton::sizeHint() const
{
    const int icon = int(std::lround(NumExt::ap(20, Theme::current().textScale())));
    // Compact buttons are the scaled icon size plus 8 square (an icon size of 20 gives 28); others
    // are 40 square.
    const int side = m_compact ? icon + 8 : 40;
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor content = s.onSurfaceVariant;
    painter.setPen(Qt::NoPen);
    // Standard style paints no circle; filled and tonal paint one and switch the content colour to
    // match.
    if (m_style != Style::standard) {
        painter.setBrush(m_style == Style::filled ? s.primary : s.secondaryContainer);
        painter.drawEllipse(circle);
        content = m_style == Style::filled ? s.onPrimary : s.onSecondaryContainer;
    }
    painter.setBrush(stateLayer(content, underMouse(), isDown()));
    painter.drawEllipse(circle);
    // A disabled glyph uses onSurface at 38 %.
    painter.setPen(isEnabled() ? content : ColorExtension::opacity38(s.onSurface));
    painter.setFont(Theme::iconFont(NumExt::ap(20, Theme::current().textScale())));
    // While switching, both glyphs are drawn at the same animation point t: the outgoing one by
    // outgoingAt, the incoming one by incomingAt.
    if (isSwitching()) {
        const double t = m_switch.currentValue().toDouble();
        const SwitchBox::Frame leaving = FadeRotationScaleBox::outgoingAt(t);
        const SwitchBox::Frame entering = FadeRotationScaleBox::incomingAt(t);
        paintGlyph(painter, m_leaving, leaving.opacity, leaving.scale, leaving.turns);
        paintGlyph(painter, m_icon, entering.opacity, entering.scale, entering.turns);
    } else {
        painter.drawText(rect(), Qt::AlignCenter, QString(QChar(m_icon)));
    }
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), std::min(width(), height()) / 2.0);
}
