/*
 * Lists the locales the application offers and checks a locale against them by language code
 * alone, so script and country never decide support; both functions are static and keep no state.
 */
#include "l10n/app_localization_delegate.h"

#include <algorithm>

QList<LocaleId> AppLocalizationDelegate::supportedLocales()
{
    return {LocaleId(QStringLiteral("en")), LocaleId(QStringLiteral("ja")), LocaleId(QStringLiteral("ru")),
            LocaleId(QStringLiteral("zh"), QStringLiteral("CN"))};
}

bool AppLocalizationDelegate::isSupported(const LocaleId &locale)
{
    const QList<LocaleId> supported = supportedLocales();
    return std::any_of(supported.begin(), supported.end(), [&locale](const LocaleId &candidate) {
        return candidate.languageCode() == locale.languageCode();
    });
}
