/*
 * Theme holds the colour scheme and the text scale; text() builds each role's font from a fixed
 * table at that scale. Measure caches text heights by key and CommonTheme caches derived colours,
 * and each is owned by the Theme. apply() stores the new values first, then makes both helpers
 * anew so their caches start empty, then pushes palette and style sheet to the application and
 * emits changed. Both helpers hold references into the Theme, which stay valid because the scheme
 * is assigned in place.
 */
#include "widgets/theme.h"

#include "common/num_ext.h"
#include "widgets/color_ext.h"
#include "widgets/color_scheme_cache.h"
#include "widgets/style_sheet.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextLayout>

#include <array>

namespace {

struct TypeSize
{
    double size;
    QFont::Weight weight;
};

// The Material 3 type scale, in logical pixels.
constexpr std::array<TypeSize, 15> kTypeScale{{{57, QFont::Normal},
                                               {45, QFont::Normal},
                                               {36, QFont::Normal},
                                               {32, QFont::Normal},
                                               {28, QFont::Normal},
                                               {24, QFont::Normal},
                                               {22, QFont::Normal},
                                               {16, QFont::Medium},
                                               {14, QFont::Medium},
                                               {16, QFont::Normal},
                                               {14, QFont::Normal},
                                               {12, QFont::Normal},
                                               {14, QFont::Medium},
                                               {12, QFont::Medium},
                                               {11, QFont::Medium}}};

} // namespace

QSizeF Measure::computeTextSize(const QString &text, const TextStyle &style, int maxLines) const
{
    // Splits only at '\n' and never wraps. Empty text is one empty line: width 0 and one line
    // spacing high.
    const QFontMetricsF metrics(style.font);
    QStringList lines = text.split(QLatin1Char('\n'));
    // A maxLines of zero or less keeps every line.
    if (maxLines > 0 && lines.size() > maxLines)
        lines = lines.mid(0, maxLines);
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Width of the widest line, and line spacing times the line count: three lines at spacing 20
    // give 60.
    return {width, metrics.lineSpacing() * lines.size()};
}

double Measure::cachedHeight(const QString &key, TypeRole role)
{
    // Keyed by string, not by role; only misses are counted in m_measurements.
    if (const auto found = m_cache.constFind(key); found != m_cache.constEnd())
        return *found;
    ++m_measurements;
    // One line spacing of the role's font at the current text scale.
    const double height = computeTextSize(QStringLiteral("X"), m_theme.text(role)).height();
    m_cache.insert(key, height);
    return height;
}

double Measure::bodyMediumHeight()
{
    return cachedHeight(QStringLiteral("bodyMediumHeight"), TypeRole::bodyMedium);
}
double Measure::bodySmallHeight()
{
    return cachedHeight(QStringLiteral("bodySmallHeight"), TypeRole::bodySmall);
}
double Measure::labelSmallHeight()
{
    return cachedHeight(QStringLiteral("labelSmallHeight"), TypeRole::labelSmall);
}

QColor CommonTheme::darken3PrimaryContainer()
{
    const QString key = QStringLiteral("darken3PrimaryContainer");
    if (!m_cache.contains(key))
        m_cache.insert(key, ColorExtension::blendDarken(m_scheme.primaryContainer, m_scheme.isDark(), 0.3));
    return m_cache.value(key);
}

QColor CommonTheme::darken2SecondaryContainer()
{
    const QString key = QStringLiteral("darken2SecondaryContainer");
    if (!m_cache.contains(key))
        m_cache.insert(key, ColorExtension::blendDarken(m_scheme.secondaryContainer, m_scheme.isDark(), 0.2));
    return m_cache.value(key);
}

Theme::Theme()
    : m_scheme(ColorSchemeCache::scheme(QColor::fromRgba(0xFF5B41E1), Brightness::light, SchemeVariant::content)),
      m_measure(std::make_unique<Measure>(*this)), m_common(std::make_unique<CommonTheme>(m_scheme, m_textScale))
{
}

Theme &Theme::current()
{
    static Theme *theme = new Theme; // lives as long as the process; elements may outlive main's locals
    return *theme;
}

QStringList Theme::fontFamilies()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")};
}

QFont Theme::iconFont(double pixelSize)
{
    QFont font(QStringLiteral("Material Icons"));
    // Rounded and at least 1 pixel; icons are not scaled by the text scale.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

TextStyle Theme::text(TypeRole role) const
{
    const TypeSize size = kTypeScale[std::size_t(role)];
    QFont font;
    font.setFamilies(fontFamilies());
    // Scaled, rounded and at least 1: body-medium 14 at scale 1.15 gives 16.1, so 16 pixels.
    font.setPixelSize(std::max(1, int(std::lround(size.size * m_textScale))));
    font.setWeight(size.weight);
    // The colour is left empty so that the drawing site chooses it.
    return {font, std::nullopt};
}

void Theme::apply(const ColorScheme &scheme, double textScale)
{
    m_scheme = scheme;
    m_textScale = textScale;
    NumExt::setTextScale(textScale);
    // Made after the new scheme and scale are stored, so the fresh caches measure with them.
    m_measure = std::make_unique<Measure>(*this);
    m_common = std::make_unique<CommonTheme>(m_scheme, m_textScale);
    // Palette and style sheet are set only when a QApplication exists; under a plain core or GUI
    // application only the Theme changes.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        app->setPalette(StyleSheet::palette(m_scheme));
        app->setStyleSheet(StyleSheet::generate(*this));
    }
    Q_EMIT changed();
}
