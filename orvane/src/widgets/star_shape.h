#pragma once

// A star outline fitted to a rectangle: `points` tips (fractional counts close with a shorter last arm),
// rounded tips and valleys (0 sharp, 1 fully round), an inner radius as a ratio of the outer one, a turn in
// degrees, and `squash` (0 keeps the star's own proportions inside the rectangle, 1 stretches it to fill).

#include <QPainterPath>
#include <QRectF>

struct StarShape
{
    double points = 5;
    double pointRounding = 0;
    double valleyRounding = 0;
    double squash = 0;
    double innerRadiusRatio = 0.4;
    double rotation = 0;

    QPainterPath path(const QRectF &rect) const;
};
