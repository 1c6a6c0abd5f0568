#pragma once

// The theme every painted element reads: the colour scheme, the type scale at the clamped text scale, shapes
// and motion. One object for the process (`Theme::current()`); elements repaint on `changed`.
// `measure()` and `common()` are the per-theme helpers; both are made anew on every change, so that nothing
// they cached outlives a theme or text-scale change.

#include "widgets/color_scheme.h"
#include "widgets/text_style.h"

#include <QHash>
#include <QObject>
#include <QSizeF>

#include <memory>

enum class TypeRole
{
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall
};

// Text metrics at the theme's text scale.
class Measure
{
public:
    explicit Measure(const class Theme &theme) : m_theme(theme) {}

    // The size of `text` laid out in `style`, wrapping only at its own line breaks; at most `maxLines` lines
    // when given.
    QSizeF computeTextSize(const QString &text, const TextStyle &style, int maxLines = 0) const;
    // Height of the one-letter text "X" in body-medium, body-small and label-small; each measured once.
    double bodyMediumHeight();
    double bodySmallHeight();
    double labelSmallHeight();
    // How many measurements the cached getters made (for tests).
    int measurements() const
    {
        return m_measurements;
    }

private:
    double cachedHeight(const QString &key, TypeRole role);

    const Theme &m_theme;
    QHash<QString, double> m_cache;
    int m_measurements = 0;
};

// Colours derived from the scheme, each computed once per theme.
class CommonTheme
{
public:
    CommonTheme(const ColorScheme &scheme, double textScale) : m_scheme(scheme), m_textScale(textScale) {}

    // The primary container blended 30 % towards white (dark) or black (light).
    QColor darken3PrimaryContainer();
    // The secondary container blended 20 % the same way.
    QColor darken2SecondaryContainer();
    double textScale() const
    {
        return m_textScale;
    }

private:
    const ColorScheme &m_scheme;
    double m_textScale;
    QHash<QString, QColor> m_cache;
};

class Theme : public QObject
{
    Q_OBJECT
public:
    static Theme &current();

    const ColorScheme &scheme() const
    {
        return m_scheme;
    }
    bool isDark() const
    {
        return m_scheme.isDark();
    }
    double textScale() const
    {
        return m_textScale;
    }
    // The style of a type role at the text scale, without colour.
    TextStyle text(TypeRole role) const;
    // Font families of the kit's text, CJK first (the default locale is Simplified Chinese), emoji last.
    static QStringList fontFamilies();
    // The Material icon font at a pixel size.
    static QFont iconFont(double pixelSize);

    Measure &measure()
    {
        return *m_measure;
    }
    CommonTheme &common()
    {
        return *m_common;
    }

    // Takes a new scheme and text scale, renews palette and style sheet of the application and emits changed.
    void apply(const ColorScheme &scheme, double textScale);

    // Shapes and motion.
    static constexpr double kCardRadius = 14;
    static constexpr double kNoticeRadius = 14;
    static constexpr double kDialogRadius = 16;

Q_SIGNALS:
    void changed();

private:
    Theme();

    ColorScheme m_scheme;
    double m_textScale = 1.0;
    std::unique_ptr<Measure> m_measure;
    std::unique_ptr<CommonTheme> m_common;
};
