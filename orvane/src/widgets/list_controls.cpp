/*
 * Paints the list tile controls straight from the current theme's colour scheme on every paint, so
 * nothing is cached and a theme change needs only a repaint, which each constructor connects to
 * Theme::changed. The switch and radio mark are checkable press buttons that draw a hover, focus
 * and press state layer, then their own mark, then the focus ring when FocusRing reports it shown.
 * The divider fills its single row unless made transparent.
 */
#include "widgets/list_controls.h"

#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/focus_ring.h"
#include "widgets/theme.h"

#include <QPainter>

CommonSwitch::CommonSwitch(bool value, QWidget *parent) : PressButton(parent)
{
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    // WA_Hover repaints the widget as the mouse enters and leaves, so the state layer driven by
    // underMouse() follows the pointer.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::track(this);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CommonSwitch::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 52 x 32 track is centred in whatever size the layout gives: a 60 x 40 switch puts it at
    // (4, 4).
    const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
    const bool on = isChecked();
    painter.setPen(on ? Qt::NoPen : QPen(s.outline, 2));
    painter.setBrush(on ? s.primary : s.surfaceContainerHighest);
    // Inset by 1 so the 2-wide outline stays inside the track; radius 15 is half the inset height
    // of 30, giving fully round ends.
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);
    // A press already grows the thumb of an off switch to 24, before the toggle lands.
    const double thumb = on || isDown() ? 24 : 16;
    // Both ends keep the centre 16 from the track's edge, so the 24 thumb leaves 4 to the edge and
    // the 16 thumb 8.
    const QPointF centre(on ? track.right() - 16 : track.left() + 16, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        ColorExtension::stateLayer(on ? s.primary : s.onSurfaceVariant, underMouse() || hasFocus(), isDown()));
    // The 40-wide halo around the thumb carries the state layer, drawn before the thumb so the
    // thumb covers its middle.
    painter.drawEllipse(centre, 20, 20);
    painter.setBrush(on ? s.onPrimary : s.outline);
    painter.drawEllipse(centre, thumb / 2, thumb / 2);
    if (on) {
        // The track's colour on the on-primary thumb: the pair contrasts in every scheme variant.
        painter.setPen(s.primary);
        painter.setFont(Theme::iconFont(16));
        // The check glyph fills a 16 x 16 box centred on the 24 thumb.
        painter.drawText(QRectF(centre - QPointF(8, 8), QSizeF(16, 16)), Qt::AlignCenter, QString(QChar(Icons::check)));
    }
    // Radius half the track height makes the ring follow the pill shape.
    if (FocusRing::shown(this))
        FocusRing::paint(painter, track, track.height() / 2);
}

RadioMark::RadioMark(bool selected, QWidget *parent) : PressButton(parent)
{
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    FocusRing::track(this);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void RadioMark::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every circle shares the widget's centre, so the 32 x 32 size hint exactly holds the 32-wide
    // state layer.
    const QPointF centre = QRectF(rect()).center();
    const QColor colour = isChecked() ? s.primary : s.onSurfaceVariant;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColorExtension::stateLayer(colour, underMouse() || hasFocus(), isDown()));
    painter.drawEllipse(centre, 16, 16);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    // A 2-wide pen on radius 9 spans 8 to 10 from the centre, a ring of 20.
    painter.drawEllipse(centre, 9, 9);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(centre, 5, 5);
    }
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(centre - QPointF(16, 16), QSizeF(32, 32)), 16);
}

Divider::Divider(int indent, QWidget *parent) : QWidget(parent), m_indent(indent)
{
    // One row high and as wide as the layout allows.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void Divider::setTransparent(bool transparent)
{
    // The divider keeps its fixed height either way, so layouts do not shift.
    m_transparent = transparent;
    update();
}

void Divider::paintEvent(QPaintEvent *)
{
    if (m_transparent)
        return;
    QPainter painter(this);
    // The indent cuts both ends: indent 16 on a 300-wide divider paints from x 16, 268 wide.
    painter.fillRect(rect().adjusted(m_indent, 0, -m_indent, 0), Theme::current().scheme().outlineVariant);
}
