#pragma once

// A damped spring from `start` to `end`: position and velocity at any time, and when it has come to rest.
// Drives the kit's spring motions through a QVariantAnimation of the spring's settling time.

#include <QEasingCurve>

#include <chrono>

class SpringSimulation
{
public:
    SpringSimulation(double mass, double stiffness, double damping, double start = 0.0, double end = 1.0,
                     double velocity = 0.0);

    double x(double seconds) const;
    double dx(double seconds) const;
    // At rest: within 0.001 of the end, moving slower than 0.001 per second.
    bool isDone(double seconds) const;
    // The first time (to the millisecond) at which it is at rest.
    std::chrono::milliseconds settleTime() const;

private:
    double m_start, m_end, m_velocity;
    double m_omega; // natural frequency
    double m_zeta;  // damping ratio
};

// The segmented switch's thumb spring: mass 1, stiffness 503.551, damping 44.8799 (critically damped).
const SpringSimulation &thumbSpring();
// The thumb spring from 0 to 1 as a timing curve over its settling time (thumbSpring().settleTime()), for
// QVariantAnimation.
QEasingCurve thumbSpringCurve();
