/*
 * Places a star's tips and valleys on the unit circle, fits that to the rectangle, then traces it
 * with each corner cut back and rounded by a quadratic curve.
 */
#include "widgets/star_shape.h"

#include <QList>
#include <QPointF>

#include <cmath>
#include <numbers>

namespace {

QPointF lerp(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}

} // namespace

QPainterPath StarShape::path(const QRectF &rect) const
{
    const double tips = std::max(2.0, points);
    const double step = std::numbers::pi / tips; // tip to valley
    QList<QPointF> vertices;
    QList<bool> isTip;
    // Starting at −90° puts the first tip straight up, since y grows downward.
    const double start = -std::numbers::pi / 2 + rotation * std::numbers::pi / 180.0;
    // Even vertices are tips at radius 1, odd ones valleys: 5 points give a 36° step and 10
    // vertices; 5.5 points give 11, the last a tip beside the first.
    for (int i = 0; i * step < 2 * std::numbers::pi - 1e-9; ++i) {
        const double angle = start + i * step;
        const double radius = i % 2 == 0 ? 1.0 : innerRadiusRatio;
        vertices.append({radius * std::cos(angle), radius * std::sin(angle)});
        isTip.append(i % 2 == 0);
    }
    // Fit: the unit star's bounding box into the rectangle, uniformly or stretched by squash.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const QPointF &p : vertices) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double sx = rect.width() / std::max(1e-9, maxX - minX);
    const double sy = rect.height() / std::max(1e-9, maxY - minY);
    const double uniform = std::min(sx, sy);
    // squash 0 scales both axes by the smaller fit; 1 uses each axis's own fit.
    const double scaleX = uniform + (sx - uniform) * squash;
    const double scaleY = uniform + (sy - uniform) * squash;
    const QPointF centreOfBox((minX + maxX) / 2, (minY + maxY) / 2);
    for (QPointF &p : vertices)
        p = rect.center() + QPointF((p.x() - centreOfBox.x()) * scaleX, (p.y() - centreOfBox.y()) * scaleY);

    const qsizetype n = vertices.size();
    const auto mid = [&](qsizetype a, qsizetype b) { return (vertices[a % n] + vertices[b % n]) / 2.0; };
    QPainterPath path;
    // Starts at the closing edge's midpoint; each corner is a line to a point `rounding` of the
    // way toward the previous edge's midpoint, then a curve with the vertex as control toward the
    // next one. At 0 both points are the vertex, a sharp corner; at 1 curves join at midpoints.
    // Indices wrap modulo n.
    path.moveTo(mid(n - 1, n));
    for (qsizetype i = 0; i < n; ++i) {
        const double rounding = std::clamp(isTip[i] ? pointRounding : valleyRounding, 0.0, 1.0);
        const QPointF before = lerp(vertices[i], mid(i + n - 1, i), rounding);
        const QPointF after = lerp(vertices[i], mid(i, i + 1), rounding);
        path.lineTo(before);
        path.quadTo(vertices[i], after);
    }
    path.closeSubpath();
    return path;
}
