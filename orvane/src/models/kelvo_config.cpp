/*
 * Reads the patch's TUN, DNS and geo-data sections with a fall-back to their defaults, and derives
 * the TUN section the core receives.
 */
#include "models/kelvo_config.h"

#include <exception>

namespace {
// The section read strictly, or its whole default when that fails for any reason.
template <typename Section>
Section sectionOrDefault(const Json &json)
{
    if (json.is_null())
        return Section{};
    try {
        return Section::fromJson(json);
    } catch (const std::exception &) {
        return Section{};
    }
}
} // namespace

Tun Tun::safeFormJson(const Json &json)
{
    return sectionOrDefault<Tun>(json);
}

Tun TunExt::getRealTun(const Tun &tun, RouteMode /*routeMode*/)
{
    return tun.copyWith([](Tun &real) {
        real.autoRoute = true;
        real.routeAddress.clear();
    });
}

Dns Dns::safeDnsFromJson(const Json &json)
{
    return sectionOrDefault<Dns>(json);
}

GeoXUrl GeoXUrl::safeFormJson(const Json &json)
{
    return sectionOrDefault<GeoXUrl>(json);
}

ORVANE_RECORD_DEFINE(Tun)
ORVANE_RECORD_DEFINE(FallbackFilter)
ORVANE_RECORD_DEFINE(Dns)
ORVANE_RECORD_DEFINE(GeoXUrl)
ORVANE_RECORD_DEFINE(KelvoConfig)
