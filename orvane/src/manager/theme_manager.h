#pragma once

// Keeps Theme::current() in step with the theme settings: the scheme of the brightness in force (made pure
// black when asked), the clamped text scale, and the application font at that scale. Also the two rules it applies to
// what the pages below see.

#include "models/brightness.h"
#include "models/theme_props.h"
#include "providers/subscription.h"

#include <QObject>

#include <optional>

class ProviderContainer;

namespace ThemeRules {
// The text scale in force: the setting's scale when enabled, else the platform's factor; clamped to 0.8..1.4.
double clampTextScale(const TextScale &setting, double systemFactor);
// A top padding above 0.3 x the view height is taken as a status-bar artefact and becomes 20.
double capTopPadding(double topPadding, double viewHeight);
} // namespace ThemeRules

class ThemeManager : public QObject
{
    Q_OBJECT
public:
    // `systemDark`: the platform's brightness, for the theme mode "system".
    ThemeManager(ProviderContainer &container, bool systemDark, QObject *parent = nullptr);

private:
    void applyTheme();

    ProviderContainer &m_container;
    bool m_systemDark;
    Subscription m_themeSettings;
    // The scheme of the brightness in force.
    std::optional<Brightness> m_schemeBrightness;
    Subscription m_scheme;
};
