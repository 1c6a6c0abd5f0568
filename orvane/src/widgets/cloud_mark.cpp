/*
 * Paints the mark through one helper. The widget uses it to repaint in the current theme whenever
 * the theme changes, and pixmap() uses it to paint the mark for a given scheme and device pixel
 * ratio.
 */
#include "widgets/cloud_mark.h"

#include "widgets/color_scheme.h"
#include "widgets/common_button.h"
#include "widgets/theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

// The glyph fills a little over half the badge.
constexpr double kGlyphShare = 40.0 / 72.0;

void paintMark(QPainter &painter, const ColorScheme &scheme, double side)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(scheme.primaryContainer);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setPen(scheme.onPrimaryContainer);
    painter.setFont(Theme::iconFont(side * kGlyphShare));
    // A disc of primaryContainer with the cloud glyph centred on it in onPrimaryContainer, at a
    // font size of 40 for a side of 72.
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QString(QChar(Icons::cloud)));
}

} // namespace

CloudMark::CloudMark(int side, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cloudMark"));
    setFixedSize(side, side);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

bool CloudMark::isDrawable()
{
    return QFontMetricsF(Theme::iconFont(40)).inFont(QChar(Icons::cloud));
}

QPixmap CloudMark::pixmap(const ColorScheme &scheme, int side, double ratio)
{
    // Sized in device pixels, e.g. side 48 at ratio 2 gives 96 by 96, and painted in logical units
    // once the ratio is set.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMark(painter, scheme, side);
    return pixmap;
}

void CloudMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintMark(painter, Theme::current().scheme(), std::min(width(), height()));
}
