#pragma once

// Motion values shared by the kit: curves given by their cubic control points, and durations.

#include <QEasingCurve>

#include <chrono>

namespace Motion {

// A cubic Bézier timing curve through (0, 0) and (1, 1) with the two given control points.
QEasingCurve cubic(double x1, double y1, double x2, double y2);

inline QEasingCurve ease()
{
    return cubic(0.25, 0.1, 0.25, 1.0);
}
inline QEasingCurve easeIn()
{
    return cubic(0.42, 0, 1, 1);
}
inline QEasingCurve easeInOut()
{
    return cubic(0.42, 0, 0.58, 1);
}
inline QEasingCurve easeOut()
{
    return cubic(0, 0, 0.58, 1);
}
inline QEasingCurve easeOutBack()
{
    return cubic(0.175, 0.885, 0.32, 1.275);
}
inline QEasingCurve easeInBack()
{
    return cubic(0.6, -0.28, 0.735, 0.045);
}
// The legacy decelerate easing.
inline QEasingCurve decelerate()
{
    return cubic(0.0, 0.0, 0.2, 1.0);
}

using std::chrono::milliseconds;
inline constexpr milliseconds kShort{100};
inline constexpr milliseconds kMedium{300};
inline constexpr milliseconds kNoticeResize{100};
inline constexpr milliseconds kFadeThrough{300};

} // namespace Motion
