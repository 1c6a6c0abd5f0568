/*
 * Builds the colour scheme for each brightness from the theme settings' seed and scheme variant.
 * The platform accent cell stands in for the seed when the settings set none.
 */
#include "manager/color_scheme_provider.h"

#include "models/vm.h"
#include "providers/ref.h"
#include "providers/selection.h"
#include "providers/settings_providers.h"
#include "widgets/color_scheme_cache.h"

QColor seedColor(const ThemeProps &props, QRgb platformAccent)
{
    // The stored qint64 is cut to its low 32 bits and read as ARGB.
    return QColor::fromRgba(props.primaryColor ? QRgb(quint32(*props.primaryColor)) : platformAccent);
}

const StateProvider<QRgb> platformAccentColorProvider{"platformAccentColorProvider", Lifetime::keepAlive,
                                                      [] { return QRgb(0xFF5B41E1); }};

const ProviderFamily<ColorScheme, Brightness> genColorSchemeProvider{
    "genColorSchemeProvider", Lifetime::autoDispose, [](Ref &ref, const Brightness &brightness) {
        // Watches a selection of just the seed and the variant, not the whole theme settings.
        const auto seedAndVariant = ref.watch(select(themeSettingProvider, [](const ThemeProps &props) {
            return VM2<std::optional<qint64>, SchemeVariant>{props.primaryColor, props.schemeVariant};
        }));
        // A bare ThemeProps is filled only so that seedColor can be reused, since it reads
        // primaryColor alone.
        ThemeProps props;
        props.primaryColor = seedAndVariant.a;
        const QColor seed = seedColor(props, ref.watch(platformAccentColorProvider));
        ColorScheme scheme = ColorSchemeCache::scheme(seed, brightness, seedAndVariant.b);
        if (brightness == Brightness::light)
            scheme.surfaceContainerLow = QColor::fromRgba(0xFFEDECFD);
        return scheme;
    }};
