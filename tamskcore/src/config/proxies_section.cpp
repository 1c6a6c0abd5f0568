/*
 * Reads a profile's "proxies" list into ProxyConfig values, recording every problem in a shared
 * Faults collector rather than stopping at the first. readProxies walks the list and calls
 * readProxy for each item. It then drops proxies whose names are reserved or repeated, and lets an
 * optional BuildOptions check add a fault while still keeping the proxy. readProxy judges success
 * by whether the collector grew while the item was read, so any fault added during that time
 * rejects it. NameTable::isOutbound tells whether a name is a built-in outbound, a proxy or a
 * group.
 */
#include "common/text.h"
#include "config/names.h"
#include "config/sections.h"

#include <set>

namespace tamsk::config::detail {
namespace {

// The fields without which an outbound of this kind cannot be built.
std::vector<std::string_view> requiredFields(ProxyKind kind)
{
    // Kinds not listed here need no extra field, so only the server and port checks apply to them.
    switch (kind) {
    case ProxyKind::Shadowsocks:
    case ProxyKind::ShadowsocksR:
        return {"cipher", "password"};
    case ProxyKind::Trojan:
    case ProxyKind::Hysteria2:
    case ProxyKind::AnyTls:
        return {"password"};
    case ProxyKind::Vmess:
    case ProxyKind::Vless:
    case ProxyKind::Tuic:
        return {"uuid"};
    default:
        return {};
    }
}

} // namespace

bool NameTable::isOutbound(std::string_view name) const
{
    return isBuiltInOutbound(name) || proxies.contains(name) || groups.contains(name);
}

std::optional<ProxyConfig> readProxy(const Json &item, const std::string &where, Faults &faults)
{
    if (!item.is_object()) {
        faults.add(where + ": a proxy must be a mapping, got " + shown(item));
        return std::nullopt;
    }
    // Compared at the end: a fault added anywhere below, by this code or by Fields, makes the
    // whole proxy fail.
    const auto faultsBefore = faults.list().size();
    // The name is not known yet, so faults are placed by position alone; later ones read like
    // "proxies #3 "hk"".
    Fields probe(item, where, faults);
    const auto name = probe.text("name");
    if (!name || trimmed(*name).empty()) {
        // When "name" exists but text() gave nothing, no fault is added here; a blank name or an
        // absent key reports "missing".
        if (name || !probe.find("name"))
            faults.add(where + ": \"name\" is missing");
        return std::nullopt;
    }
    Fields fields(item, where + " " + inQuotes(*name), faults);
    ProxyConfig proxy;
    proxy.name = *name;
    proxy.raw = item;

    const auto type = fields.text("type");
    if (!type) {
        if (!fields.find("type"))
            faults.add(fields.where() + ": \"type\" is missing");
        return std::nullopt;
    }
    const auto kind = parseProxyType(*type);
    if (!kind) {
        fields.fault("type", "names an unknown proxy type " + inQuotes(*type));
        return std::nullopt;
    }
    proxy.kind = *kind;
    proxy.type = *type;

    // Direct, Reject, RejectDrop, Pass and Dns skip this, so they need neither "server" nor
    // "port".
    if (needsServer(proxy.kind)) {
        if (const auto server = fields.text("server")) {
            proxy.server = *server;
            if (trimmed(proxy.server).empty())
                faults.add(fields.where() + ": \"server\" is empty");
        } else if (!fields.find("server")) {
            faults.add(fields.where() + ": \"server\" is missing");
        }
        // The range 1 to 65535 keeps the narrowing cast lossless.
        if (const auto port = fields.integer("port", 1, 65535))
            proxy.port = static_cast<std::uint16_t>(*port);
        else if (!fields.find("port"))
            faults.add(fields.where() + ": \"port\" is missing");
    }
    // Only presence is checked: a key that exists under any form stops the "missing" fault.
    for (const auto key : requiredFields(proxy.kind))
        if (!fields.text(key) && !fields.find(key))
            faults.add(fields.where() + ": \"" + std::string(key) + "\" is missing");
    // Absent flags default to false.
    proxy.udp = fields.flag("udp").value_or(false);
    proxy.tls = fields.flag("tls").value_or(false);

    if (faults.list().size() != faultsBefore)
        return std::nullopt;
    return proxy;
}

std::vector<ProxyConfig> readProxies(const Json &list, const BuildOptions &options, Faults &faults)
{
    std::vector<ProxyConfig> proxies;
    // The transparent comparator lets names be looked up without building a new string.
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto proxy = readProxy(list[i], "proxies #" + std::to_string(i + 1), faults);
        if (!proxy)
            continue;
        const std::string where = "proxies #" + std::to_string(i + 1) + " " + inQuotes(proxy->name);
        // A proxy may not shadow a built-in outbound or the global group, since rules could not
        // tell them apart.
        if (isBuiltInOutbound(proxy->name) || proxy->name == globalGroupName) {
            faults.add(where + ": the name " + inQuotes(proxy->name) + " is reserved");
            continue;
        }
        // The first proxy with a name wins; later ones are reported and dropped.
        if (!seen.insert(proxy->name).second) {
            faults.add(where + ": another proxy has the same name");
            continue;
        }
        // The fault is recorded, but the proxy is still added to the result.
        if (options.whyNotCarried)
            if (auto why = options.whyNotCarried(*proxy))
                faults.add(where + ": " + *why);
        proxies.push_back(std::move(*proxy));
    }
    return proxies;
}

} // namespace tamsk::config::detail
