/*
 * Builds the empty-state and loading visuals, all of which repaint when the theme changes.
 * ThemeAwareSvg reads an SVG asset once through a process-wide cache. On every paint it swaps four
 * fixed colour literals for the current scheme's colours, then renders the drawing centred.
 * StarIllustration paints a filled star behind such an SVG chosen by kind, NullStatus places an
 * illustration with a label beneath it, and CommonCircleLoading spins a star whose point count
 * eases back and forth.
 */
#include "widgets/empty_states.h"

#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/motion.h"
#include "widgets/text_style.h"
#include "widgets/theme.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Asset texts are read once and kept: a theme change only recolours and renders again.
QByteArray cachedAsset(const QString &path)
{
    static QHash<QString, QByteArray> cache;
    if (const auto found = cache.constFind(path); found != cache.constEnd())
        return *found;
    QFile file(path);
    // A file that fails to open or reads empty is not cached, so a later call tries it again.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!text.isEmpty())
        cache.insert(path, text);
    return text;
}

void connectRepaint(QWidget *widget)
{
    QObject::connect(&Theme::current(), &Theme::changed, widget, qOverload<>(&QWidget::update));
}

} // namespace

QString colorToHex(const QColor &color)
{
    // Drops alpha and writes six zero-padded hex digits: opaque blue QColor(0, 0, 255) gives
    // "0000ff".
    return QStringLiteral("%1").arg(color.rgba() & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

QByteArray recolorSvg(QByteArray svg, const ColorScheme &s)
{
    const std::pair<const char *, QColor> table[] = {{"#E8DEF8", s.secondaryContainer},
                                                     {"#6750A4", s.primary},
                                                     {"#FDF7FF", s.surface},
                                                     {"#C4C7C5", s.outlineVariant}};
    // The replacements are lower-case and the literals upper-case, so a replaced colour never
    // matches a later literal. The byte replace is case-sensitive, so the asset must use these
    // exact spellings.
    for (const auto &[literal, color] : table)
        svg.replace(literal, ("#" + colorToHex(color)).toLatin1());
    return svg;
}

ThemeAwareSvg::ThemeAwareSvg(const QString &assetPath, QWidget *parent)
    : QWidget(parent), m_source(cachedAsset(assetPath))
{
    connectRepaint(this);
}

void ThemeAwareSvg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &s = Theme::current().scheme();
    // An asset that could not be read shows an error glyph at a quarter of the shorter side
    // instead.
    if (m_source.isEmpty()) {
        painter.setPen(s.error);
        painter.setFont(Theme::iconFont(std::min(width(), height()) / 4.0));
        painter.drawText(rect(), Qt::AlignCenter, QString(QChar(Icons::error)));
        return;
    }
    QSvgRenderer renderer(recolorSvg(m_source, s));
    const QSizeF natural = renderer.defaultSize();
    // Keeps the aspect ratio and centres the drawing: a 100×50 drawing in a 200×200 widget renders
    // at 200×100 with 50 px above it.
    const QSizeF fitted = natural.scaled(size(), Qt::KeepAspectRatio);
    renderer.render(&painter,
                    QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
}

StarIllustration::StarIllustration(Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind),
      m_star(kind == Kind::log ? StarShape{5, 0.7, 0.1, 0.5, 0.8, 0} : StarShape{3, 0.3, 0.5, 0.2, 1.0, 0}),
      m_svg(new ThemeAwareSvg(kind == Kind::log ? QStringLiteral(":/assets/images/empty/log.svg")
                                                : QStringLiteral(":/assets/images/empty/data.svg"),
                              this))
{
    setFixedSize(200, 200);
    connectRepaint(this);
}

void StarIllustration::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The SVG child covers the whole widget and is drawn over the star painted here.
    m_svg->setGeometry(rect());
}

void StarIllustration::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_kind == Kind::log ? s.primaryContainer : s.secondaryContainer);
    painter.drawPath(m_star.path(QRectF(rect())));
}

NullStatus::NullStatus(const QString &label, QWidget *illustration, QWidget *parent)
    : QWidget(parent), m_label(label), m_illustration(illustration)
{
    // Reparenting makes the status own the illustration, so it is deleted together with the
    // status.
    illustration->setParent(this);
    connectRepaint(this);
}

void NullStatus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize art = m_illustration->sizeHint();
    const int labelHeight = QFontMetrics(Theme::current().text(TypeRole::titleMedium).font).height();
    const int total = art.height() + 16 + labelHeight;
    // Centred across, and a quarter of the free height above the middle (alignment y = -0.25).
    const double freeHeight = height() - total;
    // The top of the art sits at 37.5% of the free height: height 600 with 300 of content leaves
    // 300 free and a top of 112.
    const int top = int(freeHeight * (1 - 0.25) / 2);
    m_illustration->setGeometry((width() - art.width()) / 2, top, art.width(), art.height());
}

void NullStatus::paintEvent(QPaintEvent *)
{
    using namespace TextStyleExtension;
    const TextStyle style =
        toLight(toBold(withColor(Theme::current().text(TypeRole::titleMedium), Theme::current().scheme().onSurface)));
    QPainter painter(this);
    painter.setFont(style.font);
    painter.setPen(*style.color);
    const QRect art = m_illustration->geometry();
    // The label sits 16 px below the illustration's bottom edge, matching the 16 in resizeEvent's
    // total.
    painter.drawText(QRect(0, art.bottom() + 1 + 16, width(), QFontMetrics(style.font).height()), Qt::AlignHCenter,
                     m_label);
}

CommonCircleLoading::CommonCircleLoading(QWidget *parent) : QWidget(parent)
{
    m_rotate.setDuration(3000);
    m_rotate.setStartValue(0.0);
    m_rotate.setEndValue(1.0);
    // A loop count of -1 repeats until hideEvent stops the animation.
    m_rotate.setLoopCount(-1);
    connect(&m_rotate, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_turns = v.toDouble();
        update();
    });
    // 3 -> 9 in one second, back in the next: a 2 s loop whose second half runs the curve backwards.
    m_points_.setDuration(2000);
    m_points_.setStartValue(0.0);
    m_points_.setEndValue(2.0);
    m_points_.setLoopCount(-1);
    connect(&m_points_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        static const QEasingCurve curve = Motion::easeInOut();
        const double t = v.toDouble();
        // m_points is stored without an update call; the rotation's per-frame updates repaint it.
        m_points = 3.0 + 6.0 * curve.valueForProgress(t <= 1.0 ? t : 2.0 - t);
    });
    connectRepaint(this);
}

void CommonCircleLoading::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_rotate.start();
    m_points_.start();
}

void CommonCircleLoading::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_rotate.stop();
    m_points_.stop();
}

void CommonCircleLoading::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // Rotates about the widget centre by translating there and back.
    painter.rotate(m_turns * 360.0);
    painter.translate(-width() / 2.0, -height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::current().scheme().primary);
    painter.drawPath(StarShape{m_points, 0.5, 0.1, 0.5, 0.8, 0}.path(QRectF(rect())));
}
