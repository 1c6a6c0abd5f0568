#pragma once

// All tones (0 black to 100 white) of one hue and chroma.

#include "widgets/hct.h"

#include <QHash>

class TonalPalette
{
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma) : m_hue(ColorMath::sanitizeDegrees(hue)), m_chroma(chroma) {}

    double hue() const
    {
        return m_hue;
    }
    double chroma() const
    {
        return m_chroma;
    }
    // The colour of this palette at `tone`; computed once per tone.
    QRgb tone(double tone) const;

private:
    double m_hue = 0;
    double m_chroma = 0;
    mutable QHash<double, QRgb> m_cache;
};
