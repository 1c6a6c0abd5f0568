/*
 * Builds and changes RuntimeSettings. settingsFrom takes them from a loaded CoreConfig,
 * withLiveUpdate lays a JSON update over them key by key, and settingsJson renders what the
 * controller shows. The two listen helpers keep listeners on loopback unless LAN access is on.
 * withLiveUpdate works on its own copy and collects faults in a local Faults, throwing only after
 * every key has been read. A faulty update therefore returns nothing, and the caller's settings
 * stay as they were.
 */
#include "config/runtime_settings.h"

#include "common/text.h"
#include "config/core_config.h"
#include "config/fields.h"
#include "config/sections.h"

#include <stdexcept>

namespace tamsk::config {

RuntimeSettings settingsFrom(const CoreConfig &config)
{
    return config;
}

RuntimeSettings withLiveUpdate(RuntimeSettings current, const Json &update)
{
    if (!update.is_object())
        throw std::invalid_argument("the live settings must be a JSON object, got " + shown(update));
    Faults faults;
    Fields fields(update, "updateConfig", faults);
    // Reads a text key and parses it. Text the parser rejects records a fault naming the expected
    // words, and an absent key yields the parser's default-constructed result, which the callers
    // test as false.
    const auto word = [&](std::string_view key, auto parse, std::string_view expected) {
        const auto text = fields.text(key);
        auto value = text ? parse(*text) : decltype(parse(std::string_view{})){};
        if (text && !value)
            fields.fault(key, "must be " + std::string(expected) + ", got " + inQuotes(*text));
        return value;
    };

    // Each pair ties a key to the port field it writes; 0 is accepted.
    for (auto [key, port] : {std::pair{"mixed-port", &current.ports.mixedPort}, std::pair{"port", &current.ports.port},
                             std::pair{"socks-port", &current.ports.socksPort}})
        if (const auto value = fields.integer(key, 0, 65535))
            *port = static_cast<std::uint16_t>(*value);
    if (const auto allowLan = fields.flag("allow-lan"))
        current.allowLan = *allowLan;
    if (const auto mode = word("mode", parseMode, "rule, global or direct"))
        current.mode = *mode;
    if (const auto level = word("log-level", parseLogLevel, "debug, info, warning, error or silent"))
        current.logLevel = *level;
    if (const auto find = word("find-process-mode", parseFindProcessMode, "always, strict or off"))
        current.findProcessMode = *find;
    if (const auto ipv6 = fields.flag("ipv6"))
        current.ipv6 = *ipv6;
    if (const auto concurrent = fields.flag("tcp-concurrent"))
        current.tcpConcurrent = *concurrent;
    if (const auto unified = fields.flag("unified-delay"))
        current.unifiedDelay = *unified;
    if (const auto controller = fields.text("external-controller"))
        current.externalController = *controller;
    if (const auto secret = fields.text("secret"))
        current.secret = *secret;
    // A "tun" mapping replaces the whole TUN configuration rather than merging into it.
    if (const Json *tun = fields.mapping("tun"))
        current.tun = detail::readTun(*tun, faults);

    // Only the first fault is thrown, even when several keys were faulty.
    if (!faults.empty())
        throw std::invalid_argument(faults.list().front());
    return current;
}

Json settingsJson(const RuntimeSettings &settings)
{
    // The secret and the TUN settings are left out.
    return Json{{"port", settings.ports.port},
                {"socks-port", settings.ports.socksPort},
                {"mixed-port", settings.ports.mixedPort},
                {"allow-lan", settings.allowLan},
                {"bind-address", settings.bindAddress},
                {"mode", wireName(settings.mode)},
                {"log-level", wireName(settings.logLevel)},
                {"ipv6", settings.ipv6},
                {"tcp-concurrent", settings.tcpConcurrent},
                {"unified-delay", settings.unifiedDelay},
                {"find-process-mode", wireName(settings.findProcessMode)},
                {"external-controller", settings.externalController}};
}

std::string listenHost(const RuntimeSettings &settings)
{
    if (!settings.allowLan)
        return "127.0.0.1";
    // An empty address or "*" means every interface.
    if (settings.bindAddress.empty() || settings.bindAddress == "*")
        return "0.0.0.0";
    return settings.bindAddress;
}

std::string confinedListenAddress(std::string_view configured, bool allowLan)
{
    if (allowLan)
        return std::string(configured);
    const auto colon = configured.rfind(':');
    const auto port = colon == std::string_view::npos ? std::string_view{} : configured.substr(colon);
    return "127.0.0.1" + std::string(port);
}

} // namespace tamsk::config
