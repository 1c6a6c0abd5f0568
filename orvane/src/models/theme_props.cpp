#include "models/theme_props.h"

#include <exception>

ThemeProps ThemeProps::safeFromJson(const Json &json)
{
    if (!json.is_null()) {
        try {
            return fromJson(json);
        } catch (const std::exception &) {
            // the whole default theme, never a repair key by key
        }
    }
    return defaultThemeProps();
}

const ThemeProps &defaultThemeProps()
{
    static const ThemeProps theme{.primaryColor = 0xFF5B41E1};
    return theme;
}

ORVANE_RECORD_DEFINE(TextScale)
ORVANE_RECORD_DEFINE(ThemeProps)
