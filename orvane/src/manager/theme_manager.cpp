#include "manager/theme_manager.h"

#include "manager/color_scheme_provider.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "widgets/default_text_scale_factor.h"
#include "widgets/theme.h"

#include <QApplication>

#include <algorithm>

double ThemeRules::clampTextScale(const TextScale &setting, double systemFactor)
{
    return std::clamp(setting.enable ? setting.scale : systemFactor, 0.8, 1.4);
}

double ThemeRules::capTopPadding(double topPadding, double viewHeight)
{
    return topPadding > 0.3 * viewHeight ? 20.0 : topPadding;
}

ThemeManager::ThemeManager(ProviderContainer &container, bool systemDark, QObject *parent)
    : QObject(parent), m_container(container), m_systemDark(systemDark)
{
    m_themeSettings = container.listen(themeSettingProvider, [this](const auto &...) { applyTheme(); });
    applyTheme();
}

void ThemeManager::applyTheme()
{
    const ThemeProps props = m_container.read(themeSettingProvider);
    const bool dark = props.themeMode == ThemeMode::dark || (props.themeMode == ThemeMode::system && m_systemDark);
    const Brightness brightness = dark ? Brightness::dark : Brightness::light;
    // Only the scheme in force is made (each costs tens of milliseconds); the other when the theme turns.
    if (m_schemeBrightness != brightness) {
        m_schemeBrightness = brightness;
        m_scheme = m_container.listen(genColorSchemeProvider(brightness), [this](const auto &...) { applyTheme(); });
    }
    ColorScheme scheme = m_container.read(genColorSchemeProvider(brightness));
    if (dark)
        scheme = ColorSchemeExtension::toPureBlack(scheme, props.pureBlack);
    Theme::current().apply(scheme, ThemeRules::clampTextScale(props.textScale, defaultTextScaleFactor()));
    // One font for every text of the application: the CJK family first, emoji as its fallback, so that no label
    // falls back to a family of the platform's choosing.
    QApplication::setFont(Theme::current().text(TypeRole::bodyMedium).font);
}
