/*
 * Reads the top-level settings, the dns section and the tun section into CoreConfig, DnsConfig and
 * TunConfig through Fields accessors, recording every problem in Faults instead of stopping at the
 * first one. A key that is absent takes the default given to value_or, and a key with an
 * unreadable value leaves the field at its prior value, since readWord and the Fields accessors
 * report the fault and return nothing. readSettings reads the five ports before checking that they
 * do not collide, and both it and readDns check listen addresses with isListenAddress. readDns and
 * readTun also keep their whole section as raw JSON beside the typed fields.
 */
#include "common/text.h"
#include "config/sections.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace tamsk::config::detail {
namespace {

// Zero means the port is unset: a missing key, or any case where integer() returns no value, reads
// as 0, and checkDistinctPorts skips zeros.
std::uint16_t readPort(Fields &top, std::string_view key)
{
    return static_cast<std::uint16_t>(top.integer(key, 0, 65535).value_or(0));
}

// Each pair is compared once, with i below j, so five ports make ten comparisons. Zeros are
// skipped, so several unset ports never clash. With port 7890 and mixed-port 7890 there is one
// fault naming "port" and "mixed-port"; three equal ports give three faults, one for each pair.
void checkDistinctPorts(const Ports &ports, Faults &faults)
{
    const std::pair<std::string_view, std::uint16_t> named[] = {{"port", ports.port},
                                                                {"socks-port", ports.socksPort},
                                                                {"mixed-port", ports.mixedPort},
                                                                {"redir-port", ports.redirPort},
                                                                {"tproxy-port", ports.tproxyPort}};
    for (std::size_t i = 0; i < std::size(named); ++i)
        for (std::size_t j = i + 1; j < std::size(named); ++j)
            if (named[i].second != 0 && named[i].second == named[j].second)
                faults.add("\"" + std::string(named[i].first) + "\" and \"" + std::string(named[j].first) +
                           "\" both use port " + std::to_string(named[i].second));
}

// An absent key returns nothing and raises no fault. An unknown word raises a fault listing the
// accepted words and also returns nothing, so the caller's assignment is skipped and the field
// keeps its default.
template <typename E>
std::optional<E> readWord(Fields &fields, std::string_view key, std::optional<E> (*parse)(std::string_view),
                          std::string_view expected)
{
    const auto word = fields.text(key);
    if (!word)
        return std::nullopt;
    auto value = parse(*word);
    if (!value)
        fields.fault(key, "must be " + std::string(expected) + ", got " + inQuotes(*word));
    return value;
}

// "host:port", "[v6]:port" or ":port".
bool isListenAddress(std::string_view text)
{
    // The last colon is used so that a bracketed IPv6 host such as "[::1]:9090" splits before its
    // port. An unbracketed "::1:9090" also passes: the host "::1" parses as an address.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const auto port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be all digits and at most 65535. Port 0 is accepted. "[::1]" with no port
    // fails here, because its text after the last colon is "1]".
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535)
        return false;
    auto host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // An empty host, as in ":9090", is accepted.
    if (host.empty())
        return true;
    boost::system::error_code error;
    boost::asio::ip::make_address(std::string(host), error);
    // Only literal IP addresses and the single name "localhost" pass; any other host name is
    // refused.
    return !error || host == "localhost";
}

// "user:pass" entries; the password may hold colons. An entry is never quoted back: it holds a password.
void readAuthentication(Fields &top, CoreConfig &config, Faults &faults)
{
    // A missing list adds nothing, so config.authentication keeps whatever it already holds.
    const auto entries = top.textList("authentication");
    if (!entries)
        return;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const auto &entry = (*entries)[i];
        // Splitting at the first colon keeps later colons in the password. "user:" gives an empty
        // password and is accepted. ":pass" has no user and is refused.
        const auto colon = entry.find(':');
        if (colon == std::string::npos || colon == 0) {
            // The fault names the entry by its 1-based position rather than its text.
            faults.add("authentication #" + std::to_string(i + 1) + ": must be \"user:pass\"");
            continue;
        }
        config.authentication.push_back({entry.substr(0, colon), entry.substr(colon + 1)});
    }
}

} // namespace

void readSettings(Fields &top, CoreConfig &config, Faults &faults)
{
    // All five ports are read before checkDistinctPorts runs, because it compares them as a set.
    config.ports.port = readPort(top, "port");
    config.ports.socksPort = readPort(top, "socks-port");
    config.ports.mixedPort = readPort(top, "mixed-port");
    config.ports.redirPort = readPort(top, "redir-port");
    config.ports.tproxyPort = readPort(top, "tproxy-port");
    checkDistinctPorts(config.ports, faults);

    if (auto mode = readWord<Mode>(top, "mode", parseMode, "rule, global or direct"))
        config.mode = *mode;
    if (auto level = readWord<LogLevel>(top, "log-level", parseLogLevel, "debug, info, warning, error or silent"))
        config.logLevel = *level;
    if (auto find = readWord<FindProcessMode>(top, "find-process-mode", parseFindProcessMode, "always, strict or off"))
        config.findProcessMode = *find;
    config.allowLan = top.flag("allow-lan").value_or(false);
    // With no bind-address, "*" is used.
    config.bindAddress = top.text("bind-address").value_or("*");
    config.ipv6 = top.flag("ipv6").value_or(false);
    config.tcpConcurrent = top.flag("tcp-concurrent").value_or(false);
    config.unifiedDelay = top.flag("unified-delay").value_or(false);
    config.keepAliveIntervalSeconds = static_cast<int>(top.integer("keep-alive-interval", 0, 86400).value_or(0));
    config.externalController = top.text("external-controller").value_or("");
    // An empty controller address is left unchecked. A bad address is reported but still stored in
    // config.
    if (!config.externalController.empty() && !isListenAddress(config.externalController))
        top.fault("external-controller",
                  "must be an address such as 127.0.0.1:9090, got " + inQuotes(config.externalController));
    config.secret = top.text("secret").value_or("");
    config.interfaceName = top.text("interface-name").value_or("");
    config.globalUa = top.text("global-ua").value_or("");
    config.hosts = top.namedValues("hosts").value_or(NamedValues{});
    readAuthentication(top, config, faults);

    // geox-url is read only when it is a mapping. Its own Fields carries "geox-url" as its path,
    // so faults name the nested key.
    if (const Json *geox = top.mapping("geox-url")) {
        Fields urls(*geox, "geox-url", faults);
        config.geoxUrl.geoip = urls.text("geoip").value_or("");
        config.geoxUrl.geosite = urls.text("geosite").value_or("");
        config.geoxUrl.mmdb = urls.text("mmdb").value_or("");
        config.geoxUrl.asn = urls.text("asn").value_or("");
    }
    if (auto loader = top.text("geodata-loader")) {
        if (*loader != "memconservative" && *loader != "standard")
            top.fault("geodata-loader", "must be memconservative or standard, got " + inQuotes(*loader));
        // Any word other than "standard" selects the other loader, including a refused word, which
        // also raises a fault.
        config.geodataStandardLoader = *loader == "standard";
    }
}

// use-hosts and use-system-hosts default to true; the other flags default to false.
DnsConfig readDns(const Json &section, Faults &faults)
{
    Fields dns(section, "dns", faults);
    DnsConfig config;
    config.raw = section;
    config.enable = dns.flag("enable").value_or(false);
    config.listen = dns.text("listen").value_or("");
    if (!config.listen.empty() && !isListenAddress(config.listen))
        dns.fault("listen", "must be an address such as 127.0.0.1:1053, got " + inQuotes(config.listen));
    config.ipv6 = dns.flag("ipv6").value_or(false);
    config.preferH3 = dns.flag("prefer-h3").value_or(false);
    if (auto mode = readWord<DnsMode>(dns, "enhanced-mode", parseDnsMode, "normal, fake-ip, redir-host or hosts"))
        config.enhancedMode = *mode;
    config.fakeIpRange = dns.text("fake-ip-range").value_or("");
    config.fakeIpFilter = dns.textList("fake-ip-filter").value_or(std::vector<std::string>{});
    config.defaultNameserver = dns.textList("default-nameserver").value_or(std::vector<std::string>{});
    config.nameserver = dns.textList("nameserver").value_or(std::vector<std::string>{});
    config.fallback = dns.textList("fallback").value_or(std::vector<std::string>{});
    config.proxyServerNameserver = dns.textList("proxy-server-nameserver").value_or(std::vector<std::string>{});
    config.nameserverPolicy = dns.namedValues("nameserver-policy").value_or(NamedValues{});
    config.proxyServerNameserverPolicy = dns.namedValues("proxy-server-nameserver-policy").value_or(NamedValues{});
    config.useHosts = dns.flag("use-hosts").value_or(true);
    config.useSystemHosts = dns.flag("use-system-hosts").value_or(true);
    config.respectRules = dns.flag("respect-rules").value_or(false);
    // The defaults here, geoip true and code "CN", apply only when a fallback-filter mapping is
    // present. Without one, fallbackFilter keeps the values it has in DnsConfig.
    if (const Json *filter = dns.mapping("fallback-filter")) {
        Fields fields(*filter, "dns.fallback-filter", faults);
        auto &read = config.fallbackFilter;
        read.geoip = fields.flag("geoip").value_or(true);
        read.geoipCode = fields.text("geoip-code").value_or("CN");
        read.geosite = fields.textList("geosite").value_or(std::vector<std::string>{});
        read.ipcidr = fields.textList("ipcidr").value_or(std::vector<std::string>{});
        read.domain = fields.textList("domain").value_or(std::vector<std::string>{});
    }
    return config;
}

// Reads the tun section the same way as readDns, keeping the section as raw JSON; a refused stack
// word leaves config.stack at its default.
TunConfig readTun(const Json &section, Faults &faults)
{
    Fields tun(section, "tun", faults);
    TunConfig config;
    config.raw = section;
    config.enable = tun.flag("enable").value_or(false);
    config.device = tun.text("device").value_or("");
    if (auto stack = readWord<TunStack>(tun, "stack", parseTunStack, "gvisor, system or mixed"))
        config.stack = *stack;
    config.autoRoute = tun.flag("auto-route").value_or(false);
    config.dnsHijack = tun.textList("dns-hijack").value_or(std::vector<std::string>{});
    config.routeAddress = tun.textList("route-address").value_or(std::vector<std::string>{});
    return config;
}

} // namespace tamsk::config::detail
