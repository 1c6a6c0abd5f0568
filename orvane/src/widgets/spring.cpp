/*
 * Gives a damped spring's position in closed form, choosing the critically damped, underdamped or
 * overdamped solution from the damping ratio; velocity and rest are judged from that position. The
 * thumb spring is built once and becomes an easing curve scaled to its settling time.
 */
#include "widgets/spring.h"

#include <cmath>
#include <memory>

SpringSimulation::SpringSimulation(double mass, double stiffness, double damping, double start, double end,
                                   double velocity)
    : m_start(start), m_end(end), m_velocity(velocity), m_omega(std::sqrt(stiffness / mass)),
      m_zeta(damping / (2.0 * std::sqrt(stiffness * mass)))
{
}

double SpringSimulation::x(double t) const
{
    const double x0 = m_start - m_end;
    // Within 1e-4 of 1 counts as critical; the thumb spring's ratio, 44.8799 / (2·√503.551), is
    // about 1.00000, so it takes this branch.
    if (std::abs(m_zeta - 1.0) < 1e-4) {
        const double c2 = m_velocity + m_omega * x0;
        return m_end + (x0 + c2 * t) * std::exp(-m_omega * t);
    }
    if (m_zeta < 1.0) {
        const double wd = m_omega * std::sqrt(1.0 - m_zeta * m_zeta);
        const double b = (m_velocity + m_zeta * m_omega * x0) / wd;
        return m_end + std::exp(-m_zeta * m_omega * t) * (x0 * std::cos(wd * t) + b * std::sin(wd * t));
    }
    const double root = m_omega * std::sqrt(m_zeta * m_zeta - 1.0);
    const double r1 = -m_zeta * m_omega + root;
    const double r2 = -m_zeta * m_omega - root;
    const double c2 = (m_velocity - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    return m_end + c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

double SpringSimulation::dx(double t) const
{
    constexpr double h = 1e-6;
    // Velocity comes from a central difference over position rather than from each branch's
    // derivative.
    return (x(t + h) - x(t - h)) / (2 * h);
}

bool SpringSimulation::isDone(double t) const
{
    return std::abs(x(t) - m_end) < 1e-3 && std::abs(dx(t)) < 1e-3;
}

std::chrono::milliseconds SpringSimulation::settleTime() const
{
    // Scans whole milliseconds; a spring not at rest within 10 seconds reports 10 seconds.
    for (int ms = 1; ms < 10000; ++ms) {
        if (isDone(ms / 1000.0))
            return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(10000);
}

const SpringSimulation &thumbSpring()
{
    static const SpringSimulation spring(1.0, 503.551, 44.8799);
    return spring;
}

QEasingCurve thumbSpringCurve()
{
    QEasingCurve curve; // the custom type comes with its function, QEasingCurve(Custom) is refused
    curve.setCustomType([](qreal progress) -> qreal {
        static const double total = thumbSpring().settleTime().count() / 1000.0;
        // Progress 1 maps to exactly 1, since at its settle time the spring may still be up to
        // 0.001 short; the total is computed once, on the first call.
        return progress >= 1.0 ? 1.0 : thumbSpring().x(progress * total);
    });
    return curve;
}
