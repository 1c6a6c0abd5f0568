/*
 * Turns a locale setting text into a LocaleId, using the fallback when the text yields no locale.
 */
#include "app/app_locale.h"

#include "common/utils.h"

LocaleId localeForSetting(const std::optional<QString> &setting, const LocaleId &fallback)
{
    const auto parts = utils().getLocaleForString(setting);
    if (!parts)
        return fallback;
    // Empty script or country parts are passed as absent subtags rather than as empty ones.
    return LocaleId::fromSubtags(parts->language, parts->script.isEmpty() ? std::nullopt : std::optional(parts->script),
                                 parts->country.isEmpty() ? std::nullopt : std::optional(parts->country));
}
