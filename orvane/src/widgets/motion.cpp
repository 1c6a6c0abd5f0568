/*
 * Builds a Qt Bézier easing curve of one cubic segment ending at (1, 1).
 */
#include "widgets/motion.h"

#include <QPointF>

QEasingCurve Motion::cubic(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
