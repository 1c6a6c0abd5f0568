/*
 * Paints one page transition over its parent from pixmaps of the two pages, driven by an animation
 * value that runs from 0 to 1. start stores the snapshots and the kind, covers the parent and runs
 * the animation. Each value change stores the progress and repaints. paintEvent composes the frame
 * for the chosen kind. When the animation finishes, the view hides, drops its pixmaps and calls
 * the completion callback once.
 */
#include "widgets/route_transition.h"

#include "widgets/motion.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSlide = 30;

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Interpolates x, y, width and height separately: t = 0 gives a, t = 1 gives b.
QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
            a.height() + (b.height() - a.height()) * t};
}

} // namespace

RouteTransitionView::RouteTransitionView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("routeTransition"));
    hide();
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        update();
    });
    // std::exchange empties m_done before it is called, so a callback that starts the next
    // transition keeps its own new callback.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        hide();
        m_lower = m_upper = m_tileShot = {};
        if (auto done = std::exchange(m_done, {}))
            done();
    });
}

double RouteTransitionView::containerPageOpacity(double t, bool flipped)
{
    // Hidden, rising, shown; the flipped sequence keeps that order with the weights reversed.
    const double hidden = flipped ? 0.6 : 0.2;
    // Forward, hidden is 0.2, so t = 0.3 gives 0.5 and t ≥ 0.4 gives 1. When flipped, hidden is
    // 0.6, so t = 0.7 gives 0.5; closing passes t = 1 − s, so the page stays until s = 0.2 and has
    // gone by s = 0.4.
    return clamp01((t - hidden) / 0.2);
}

void RouteTransitionView::start(Kind kind, bool forward, QPixmap lower, QPixmap upper, QRect tile, QPixmap tileShot,
                                std::function<void()> done)
{
    m_animation.stop();
    m_kind = kind;
    m_forward = forward;
    m_lower = std::move(lower);
    m_upper = std::move(upper);
    m_tile = tile;
    m_tileShot = std::move(tileShot);
    m_done = std::move(done);
    // Resetting the value means a paint before the first valueChanged shows the starting frame.
    m_value = 0;
    const int duration = kind == Kind::fade ? 200 : 300;
    m_animation.setDuration(duration);
    // Needs a parent, and takes up all of its area.
    setGeometry(parentWidget()->rect());
    show();
    raise();
    m_animation.start();
}

void RouteTransitionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor surface = Theme::current().scheme().surface;
    const double s = clamp01(m_value); // share of the time elapsed
    const double dpr = devicePixelRatioF();
    // Opacity is reset after each draw, so the next draw is not faded by it.
    auto draw = [&](const QPixmap &shot, QPointF at, double opacity) {
        painter.setOpacity(clamp01(opacity));
        painter.drawPixmap(at, shot);
        painter.setOpacity(1);
    };
    switch (m_kind) {
    case Kind::sharedAxis: {
        painter.fillRect(rect(), surface);
        const double p = Motion::cubic(0.4, 0.0, 0.2, 1.0).valueForProgress(s);
        // At s = 0.15 the leaving page is at 0.5 and the entering one at 0; at s = 0.65 the
        // leaving page has gone and the entering one is at 0.5.
        const double outOpacity = 1 - clamp01(s / 0.3);
        const double inOpacity = clamp01((s - 0.3) / 0.7);
        if (m_forward) {
            draw(m_lower, {-kSlide * p, 0}, outOpacity);
            draw(m_upper, {kSlide * (1 - p), 0}, inOpacity);
        } else {
            draw(m_upper, {kSlide * p, 0}, outOpacity);
            draw(m_lower, {-kSlide * (1 - p), 0}, inOpacity);
        }
        break;
    }
    case Kind::fade:
        draw(m_lower, {0, 0}, 1);
        draw(m_upper, {0, 0}, m_forward ? s : 1 - s);
        break;
    case Kind::containerTransform: {
        draw(m_lower, {0, 0}, 1);
        // The route's value: rising when opening, falling when closing.
        const double v = m_forward ? s : 1 - s;
        const QEasingCurve curve = Motion::cubic(0.4, 0.0, 0.2, 1.0);
        // When closing, 1 − v equals s, so c = 1 − curve(s): the box shrinks over time with the
        // same easing it grows with when opening.
        const double c = m_forward ? curve.valueForProgress(v) : 1 - curve.valueForProgress(1 - v);
        // A tile of (100, 100, 200, 50) in an 800×600 view at c = 0.5 gives the box (50, 50, 500,
        // 325).
        const QRectF box = lerp(QRectF(m_tile), QRectF(rect()), c);
        QPainterPath clip;
        clip.addRect(box);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(clip);
        painter.fillRect(box, surface);
        if (!m_tileShot.isNull() && m_tile.width() > 0) {
            // A 200-wide tile in a 500-wide box scales by 2.5; the width check prevents a division
            // by zero, and dividing by dpr gives the logical size.
            const double scale = box.width() / m_tile.width();
            const QSizeF size = QSizeF(m_tileShot.size()) / dpr * scale;
            painter.drawPixmap(QRectF(box.topLeft(), size), m_tileShot, m_tileShot.rect());
        }
        draw(m_upper, box.topLeft(), containerPageOpacity(v, !m_forward));
        break;
    }
    }
}
