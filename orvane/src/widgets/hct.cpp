/*
 * Converts between sRGB and hue, chroma and tone. fromArgb runs forward: linearise, go to XYZ,
 * then to cone responses, adapt and compress them under the shared viewing conditions, and read
 * hue and chroma from the opponent axes and tone as L* of Y. toArgb runs backward: tone gives a
 * target luminance, a bisection over lightness J finds the colour of that luminance at the hue and
 * chroma, and if it lies outside sRGB a second bisection lowers chroma until it fits. The viewing
 * conditions are built once, on first use.
 */
#include "widgets/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Row-by-column product, with matrices stored row-major.
Vec3 multiply(const Mat3 &m, const Vec3 &v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Adjugate over the determinant: each r[i][j] is the cofactor of m[j][i].
Mat3 inverse(const Mat3 &m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// sRGB primaries with the D65 white, scaled so that white has Y = 100 when components are 0..100.
const Mat3 kSrgbToXyz{
    {{0.41233895, 0.35762064, 0.18051042}, {0.2126, 0.7152, 0.0722}, {0.01932141, 0.11916382, 0.95034478}}};
// Derived at static initialisation from the matrix above, so the forward and inverse matrices stay
// consistent.
const Mat3 kXyzToSrgb = inverse(kSrgbToXyz);
// CAM16's cone response matrix.
const Mat3 kM16{{{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};
const Mat3 kM16Inverse = inverse(kM16);

// Example: 255 gives 100 and 0 gives 0; components 0 to 10 use the linear segment of the sRGB
// curve, higher ones the power curve.
double linearized(int component)
{
    const double c = component / 255.0;
    return 100.0 * (c <= 0.040449936 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// Input outside 0..100 is clamped first, so out-of-gamut components saturate at 0 or 255.
int delinearized(double linear)
{
    const double c = std::clamp(linear / 100.0, 0.0, 1.0);
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(v * 255.0)), 0, 255);
}

// The standard viewing conditions, derived once.
struct ViewingConditions
{
    Vec3 rgbD{};
    double fl = 0, n = 0, z = 0, nbb = 0, c = 0, nc = 0, aw = 0, flRoot = 0;

    // The adapting luminance is 200/π times the Y of L* 50 (about 18.4) over 100, about 11.7.
    ViewingConditions()
    {
        const Vec3 white{95.047, 100.0, 108.883};
        const double adaptingLuminance = 200.0 / std::numbers::pi * ColorMath::yFromLstar(50.0) / 100.0;
        const double backgroundY = ColorMath::yFromLstar(50.0);
        const double surround = 2.0; // average
        // f is 1.0 for surround 2, so c takes the upper branch, 0.59 + 0.1 × 1 = 0.69, and nc is
        // 1.0.
        const double f = 0.8 + surround / 10.0;
        c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        nc = f;
        // Degree of adaptation d, clamped to 0..1; rgbD then scales each cone channel toward
        // mapping the white to 100, in proportion to d.
        const double d = std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        const Vec3 rgbW = multiply(kM16, white);
        for (int i = 0; i < 3; ++i)
            rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        fl = k4 * adaptingLuminance + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * adaptingLuminance);
        flRoot = std::pow(fl, 0.25);
        // n is the background's relative luminance, about 0.184, from which z and nbb follow.
        n = backgroundY / white[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        Vec3 adapted{};
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            adapted[i] = 400.0 * factor / (factor + 27.13);
        }
        // aw is the achromatic response of the white, the scale J is measured against in both
        // directions.
        aw = (2.0 * adapted[0] + adapted[1] + 0.05 * adapted[2]) * nbb;
    }
};

// A function-local static is built on its first call, once even under threads, and does not depend
// on the order of static initialisation.
const ViewingConditions &vc()
{
    static const ViewingConditions conditions;
    return conditions;
}

double eccentricity(double hueDegrees)
{
    // The factor swings between 0.7 and 1.2 as the cosine runs from −1 to 1; it is periodic in 360
    // degrees.
    return 0.25 * (std::cos(hueDegrees * std::numbers::pi / 180.0 + 2.0) + 3.8);
}

// Linear sRGB (0..100 per component) of CAM16 lightness J at one chroma and hue. What depends only on the hue and
// the viewing conditions is computed once: a search over J calls this many times.
class LinearRgbAtHue
{
public:
    LinearRgbAtHue(double chroma, double hue) : m_chroma(chroma)
    {
        const ViewingConditions &v = vc();
        const double hueRadians = hue * std::numbers::pi / 180.0;
        m_tDivisor = std::pow(1.64 - std::pow(0.29, v.n), 0.73);
        // Using the hue without fromArgb's +360 shift below 20.14 gives the same value, since
        // eccentricity is periodic in 360.
        m_p1 = eccentricity(hue) * (50000.0 / 13.0) * v.nc * v.nbb;
        m_hSin = std::sin(hueRadians);
        m_hCos = std::cos(hueRadians);
    }

    Vec3 operator()(double j) const
    {
        const ViewingConditions &v = vc();
        // alpha is the chroma over the square root of J/100; a J or chroma of 0 gives 0 instead of
        // a division by zero.
        const double alpha = (m_chroma == 0.0 || j == 0.0) ? 0.0 : m_chroma / std::sqrt(j / 100.0);
        const double t = std::pow(alpha / m_tDivisor, 1.0 / 0.9);
        const double ac = v.aw * std::pow(j / 100.0, 1.0 / v.c / v.z);
        const double p2 = ac / v.nbb;
        // gamma scales the opponent axes from t and the achromatic p2; t of 0 gives a = b = 0, a
        // grey.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * m_p1 + 11.0 * t * m_hCos + 108.0 * t * m_hSin);
        const double a = gamma * m_hCos;
        const double b = gamma * m_hSin;
        // Inverse of the opponent transform in fromArgb, turning p2, a and b back into the three
        // adapted responses.
        const Vec3 adapted{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                           (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
        Vec3 cone{};
        for (int i = 0; i < 3; ++i) {
            // Undoes the compression with the sign carried separately and base floored at 0, then
            // divides by rgbD to undo the adaptation.
            const double base = std::max(0.0, 27.13 * std::abs(adapted[i]) / (400.0 - std::abs(adapted[i])));
            cone[i] = (adapted[i] < 0 ? -1.0 : 1.0) * (100.0 / v.fl) * std::pow(base, 1.0 / 0.42) / v.rgbD[i];
        }
        // Cone space to XYZ to linear sRGB; components may land outside 0..100, which inGamut
        // checks.
        return multiply(kXyzToSrgb, multiply(kM16Inverse, cone));
    }

private:
    double m_chroma;
    double m_tDivisor;
    double m_p1;
    double m_hSin;
    double m_hCos;
};

double luminanceOf(const Vec3 &linearRgb)
{
    // The Y row of the sRGB-to-XYZ matrix, giving luminance on the same 0..100 scale as
    // yFromLstar.
    return kSrgbToXyz[1][0] * linearRgb[0] + kSrgbToXyz[1][1] * linearRgb[1] + kSrgbToXyz[1][2] * linearRgb[2];
}

// The linear colour of this hue and chroma whose luminance is y: J found by bisection (luminance grows with J).
Vec3 solveForLuminance(double hue, double chroma, double y)
{
    const LinearRgbAtHue linearRgbOf(chroma, hue);
    double low = 0.0;
    double high = 100.0;
    // 60 halvings of 0..100 narrow J to about 1e-16, far finer than the 0..255 output can show.
    for (int i = 0; i < 60; ++i) {
        const double middle = (low + high) / 2.0;
        if (luminanceOf(linearRgbOf(middle)) < y)
            low = middle;
        else
            high = middle;
    }
    return linearRgbOf((low + high) / 2.0);
}

bool inGamut(const Vec3 &linearRgb)
{
    // Slack lets components a rounding error past 0 or 100 still count as inside.
    constexpr double kSlack = 1e-7;
    return std::all_of(linearRgb.begin(), linearRgb.end(),
                       [](double c) { return c >= -kSlack && c <= 100.0 + kSlack; });
}

QRgb argbOfLinear(const Vec3 &linearRgb)
{
    return qRgb(delinearized(linearRgb[0]), delinearized(linearRgb[1]), delinearized(linearRgb[2]));
}

} // namespace

namespace ColorMath {

double lstarFromY(double y)
{
    const double e = 216.0 / 24389.0;
    const double kappa = 24389.0 / 27.0;
    const double ratio = y / 100.0;
    // Cube root above the CIE threshold, linear segment below; Y 100 gives 100 and Y 18.42 gives
    // about 50.
    const double f = ratio > e ? std::cbrt(ratio) : (kappa * ratio + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

double yFromLstar(double lstar)
{
    const double e = 216.0 / 24389.0;
    const double kappa = 24389.0 / 27.0;
    const double ft = (lstar + 16.0) / 116.0;
    const double cube = ft * ft * ft;
    return 100.0 * (cube > e ? cube : (116.0 * ft - 16.0) / kappa);
}

double contrastRatioOfTones(double a, double b)
{
    const double ya = yFromLstar(std::clamp(a, 0.0, 100.0));
    const double yb = yFromLstar(std::clamp(b, 0.0, 100.0));
    // Example: tones 100 and 0 give Y 100 and 0, so the ratio is (100 + 5) / (0 + 5) = 21.
    return (std::max(ya, yb) + 5.0) / (std::min(ya, yb) + 5.0);
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its input, so −30 stays −30 and then becomes 330, and 720 becomes 0.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

} // namespace ColorMath

Hct Hct::fromArgb(QRgb argb)
{
    const ViewingConditions &v = vc();
    const Vec3 linear{linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    const Vec3 xyz = multiply(kSrgbToXyz, linear);
    const Vec3 cone = multiply(kM16, xyz);
    Vec3 adapted{};
    for (int i = 0; i < 3; ++i) {
        const double d = v.rgbD[i] * cone[i];
        const double factor = std::pow(v.fl * std::abs(d) / 100.0, 0.42);
        // The same sign-preserving compression the viewing conditions apply to the white.
        adapted[i] = (d < 0 ? -1.0 : 1.0) * 400.0 * factor / (factor + 27.13);
    }
    // Opponent axes a and b, the u term and the achromatic p2 from the three responses; the hue is
    // atan2(b, a) brought into [0, 360).
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;
    const double hue = ColorMath::sanitizeDegrees(std::atan2(b, a) * 180.0 / std::numbers::pi);
    const double ac = p2 * v.nbb;
    // J is relative to the white's response aw: for the white itself p2 × nbb equals aw, giving J
    // 100.
    const double j = 100.0 * std::pow(ac / v.aw, v.c * v.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double p1 = 50000.0 / 13.0 * eccentricity(huePrime) * v.nc * v.nbb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, v.n), 0.73);
    // Tone is L* of the XYZ Y rather than J, matching what toArgb takes as tone.
    return {hue, alpha * std::sqrt(j / 100.0), ColorMath::lstarFromY(xyz[1])};
}

QRgb Hct::toArgb(double hue, double chroma, double tone)
{
    // Tones at or past either end give black or white whatever the hue and chroma.
    if (tone <= 0.0)
        return qRgb(0, 0, 0);
    if (tone >= 100.0)
        return qRgb(255, 255, 255);
    const double y = ColorMath::yFromLstar(tone);
    // Near-zero chroma skips the model and returns the grey of the tone's luminance.
    if (chroma < 1e-4) {
        const int grey = delinearized(y);
        return qRgb(grey, grey, grey);
    }
    hue = ColorMath::sanitizeDegrees(hue);
    const Vec3 wanted = solveForLuminance(hue, chroma, y);
    if (inGamut(wanted))
        return argbOfLinear(wanted);
    // Keep hue and tone, give up chroma: the largest chroma still inside sRGB, by bisection.
    double low = 0.0;
    // low starts at 0 and only ever moves to a tested in-gamut chroma, so 40 halvings end on the
    // largest chroma found inside sRGB.
    double high = chroma;
    for (int i = 0; i < 40; ++i) {
        const double middle = (low + high) / 2.0;
        if (inGamut(solveForLuminance(hue, middle, y)))
            low = middle;
        else
            high = middle;
    }
    return argbOfLinear(solveForLuminance(hue, low, y));
}
