#pragma once

#include "l10n/locale_id.h"

#include <QList>

// What the application root needs to keep the localization in step with the configured locale: the locales it
// offers and whether a locale's language is one of them. Loading goes through AppLocalizations::load.
class AppLocalizationDelegate
{
public:
    // en, ja, ru and zh_CN, in this order.
    static QList<LocaleId> supportedLocales();

    // True when the locale's language is that of a supported locale ("en", "ja", "ru" or "zh"), whatever its
    // script and country: zh_TW counts as supported, although no catalogue answers to it.
    static bool isSupported(const LocaleId &locale);
};
