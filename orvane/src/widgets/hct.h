#pragma once

// Hue, chroma and tone: CAM16 hue and chroma under the standard viewing conditions (D65 white, a mid-grey
// background of L* 50, average surround) with CIE L* as tone. Tone alone decides contrast, which is what makes
// tonal palettes work: every colour of one tone has the same luminance.

#include <QRgb>

struct Hct
{
    double hue = 0;
    double chroma = 0;
    double tone = 0;

    static Hct fromArgb(QRgb argb);
    // The colour of the given hue and tone with the requested chroma, or with the largest chroma that sRGB
    // holds at that hue and tone when the request lies outside it. Always opaque.
    static QRgb toArgb(double hue, double chroma, double tone);
    QRgb toArgb() const
    {
        return toArgb(hue, chroma, tone);
    }
};

namespace ColorMath {
// CIE L* of a relative luminance Y in 0..100, and back.
double lstarFromY(double y);
double yFromLstar(double lstar);
// WCAG contrast ratio of two tones.
double contrastRatioOfTones(double a, double b);
// The hue in degrees brought into [0, 360).
double sanitizeDegrees(double degrees);
} // namespace ColorMath
