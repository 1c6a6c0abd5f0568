#include "widgets/common_button.h"

#include "common/num_ext.h"
#include "widgets/color_ext.h"
#include "widgets/focus_ring.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

using ColorExtension::stateLayer;

CommonButton::CommonButton(const QString &text, Kind kind, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    FocusRing::track(this);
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
    const int side = m_compact ? 8 : (m_kind == Kind::text ? 12 : 24);
    const int height = m_compact ? std::max(32, metrics.height() + 12) : 40;
    return {metrics.horizontalAdvance(text()) + 2 * side, height};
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
    if (!isEnabled()) {
        background = m_kind == Kind::text ? QColor(Qt::transparent) : ColorExtension::withAlpha(s.onSurface, 31);
        content = ColorExtension::opacity38(s.onSurface);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, radius, radius);
    if (isEnabled()) {
        painter.setBrush(stateLayer(content, underMouse(), isDown()));
        painter.drawRoundedRect(box, radius, radius);
    }
    paintContent(painter, content);
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), radius);
}

void CommonButton::paintContent(QPainter &painter, const QColor &content)
{
    painter.setPen(content);
    painter.setFont(Theme::current().text(TypeRole::labelLarge).font);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

IconButton::IconButton(char16_t icon, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    FocusRing::track(this);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void IconButton::setGlyph(char16_t icon)
{
    m_icon = icon;
    update();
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
    if (event->type() == QEvent::ToolTipChange)
        setAccessibleName(toolTip());
    return QAbstractButton::event(event);
}

QSize IconButton::sizeHint() const
{
    const int icon = int(std::lround(NumExt::ap(20, Theme::current().textScale())));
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
    if (m_style != Style::standard) {
        painter.setBrush(m_style == Style::filled ? s.primary : s.secondaryContainer);
        painter.drawEllipse(circle);
        content = m_style == Style::filled ? s.onPrimary : s.onSecondaryContainer;
    }
    painter.setBrush(stateLayer(content, underMouse(), isDown()));
    painter.drawEllipse(circle);
    painter.setPen(isEnabled() ? content : ColorExtension::opacity38(s.onSurface));
    painter.setFont(Theme::iconFont(NumExt::ap(20, Theme::current().textScale())));
    painter.drawText(rect(), Qt::AlignCenter, QString(QChar(m_icon)));
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), std::min(width(), height()) / 2.0);
}
