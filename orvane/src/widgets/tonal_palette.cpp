/*
 * Computes a palette colour per tone through Hct and memoises it, keyed by the exact tone value.
 */
#include "widgets/tonal_palette.h"

QRgb TonalPalette::tone(double tone) const
{
    if (const auto found = m_cache.constFind(tone); found != m_cache.constEnd())
        return *found;
    const QRgb argb = Hct::toArgb(m_hue, m_chroma, tone);
    m_cache.insert(tone, argb);
    return argb;
}
