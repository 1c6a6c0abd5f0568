#pragma once

// The core-configuration patch in the Kelvo dialect: the part of the settings laid over every profile's
// configuration before the core loads it. Keys are the dialect's kebab-case keys, the same in the stored settings
// and in the core configuration.

#include "enum/enum.h"
#include "models/proxy_group.h"
#include "models/record.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The TUN section.
struct Tun
{
    bool enable = false;
    QString device = QStringLiteral("Orvane");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QList<QString> dnsHijack{QStringLiteral("any:53")};
    QList<QString> routeAddress;

    // The section from `json` (an object or null); null, or an object that fails to read for any reason, gives
    // the whole default section.
    static Tun safeFormJson(const Json &json);

    ORVANE_RECORD(Tun, ORVANE_FIELD(enable), ORVANE_FIELD(device), ORVANE_FIELD(autoRoute, "auto-route"),
                  ORVANE_FIELD(stack), ORVANE_FIELD(dnsHijack, "dns-hijack"),
                  ORVANE_FIELD(routeAddress, "route-address"))
};

namespace TunExt {
// The section as the core gets it: the core always installs its own routes, so auto-route is on and no route
// list is passed, whatever the route mode.
Tun getRealTun(const Tun &tun, RouteMode routeMode);
} // namespace TunExt

// The filter that decides when the DNS fallback servers answer.
struct FallbackFilter
{
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QList<QString> geosite{QStringLiteral("gfw")};
    QList<QString> ipcidr{QStringLiteral("240.0.0.0/4")};
    QList<QString> domain{QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"),
                          QStringLiteral("+.youtube.com")};

    ORVANE_RECORD(FallbackFilter, ORVANE_FIELD(geoip), ORVANE_FIELD(geoipCode, "geoip-code"), ORVANE_FIELD(geosite),
                  ORVANE_FIELD(ipcidr), ORVANE_FIELD(domain))
};

// The DNS section.
struct Dns
{
    bool enable = true;
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    QList<QString> defaultNameserver{QStringLiteral("223.5.5.5")};
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QList<QString> fakeIpFilter{QStringLiteral("*.lan"), QStringLiteral("time.windows.com")};
    // Held in key order. The three default entries match disjoint names, so the order in which the core
    // consults them does not change any answer.
    QMap<QString, QString> nameserverPolicy{
        {QStringLiteral("www.baidu.com"), QStringLiteral("114.114.114.114")},
        {QStringLiteral("+.corp.internal"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("geosite:cn"), QStringLiteral("https://doh.pub/dns-query")}};
    QList<QString> nameserver{QStringLiteral("https://doh.pub/dns-query"),
                              QStringLiteral("https://dns.alidns.com/dns-query")};
    QList<QString> fallback{QStringLiteral("tls://8.8.4.4"), QStringLiteral("tls://1.1.1.1")};
    QList<QString> proxyServerNameserver{QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29"),
                                         QStringLiteral("114.114.114.114")};
    FallbackFilter fallbackFilter;

    // The section from a JSON object; an object that fails to read for any reason gives the whole default
    // section. The caller deals with an absent or null value.
    static Dns safeDnsFromJson(const Json &json);

    ORVANE_RECORD(Dns, ORVANE_FIELD(enable), ORVANE_FIELD(listen), ORVANE_FIELD(preferH3, "prefer-h3"),
                  ORVANE_FIELD(useHosts, "use-hosts"), ORVANE_FIELD(useSystemHosts, "use-system-hosts"),
                  ORVANE_FIELD(respectRules, "respect-rules"), ORVANE_FIELD(ipv6),
                  ORVANE_FIELD(defaultNameserver, "default-nameserver"), ORVANE_FIELD(enhancedMode, "enhanced-mode"),
                  ORVANE_FIELD(fakeIpRange, "fake-ip-range"), ORVANE_FIELD(fakeIpFilter, "fake-ip-filter"),
                  ORVANE_FIELD(nameserverPolicy, "nameserver-policy"), ORVANE_FIELD(nameserver), ORVANE_FIELD(fallback),
                  ORVANE_FIELD(proxyServerNameserver, "proxy-server-nameserver"),
                  ORVANE_FIELD(fallbackFilter, "fallback-filter"))
};

// Download addresses of the four geo-data files, used when the core updates its geo data.
struct GeoXUrl
{
    QString mmdb = QStringLiteral("https://github.com/orvane-app/geodata/releases/latest/download/geoip.metadb");
    QString asn = QStringLiteral("https://github.com/orvane-app/geodata/releases/latest/download/asn.mmdb");
    QString geoip = QStringLiteral("https://github.com/orvane-app/geodata/releases/latest/download/geoip.dat");
    QString geosite = QStringLiteral("https://github.com/orvane-app/geodata/releases/latest/download/geosite.dat");

    // The addresses from `json` (an object or null); null, or an object with a value that is not a text, gives
    // all four default addresses.
    static GeoXUrl safeFormJson(const Json &json);

    ORVANE_RECORD(GeoXUrl, ORVANE_FIELD(mmdb), ORVANE_FIELD(asn), ORVANE_FIELD(geoip), ORVANE_FIELD(geosite))
};

// The patch itself. The three sections read leniently: a section that fails to read stands as its whole default.
struct KelvoConfig
{
    qint64 mixedPort = 7890;
    qint64 socksPort = 0;
    qint64 port = 0;
    qint64 redirPort = 0;
    qint64 tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    qint64 keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    QList<ProxyGroup> proxyGroups;
    QList<QString> rule;
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    QMap<QString, QString> hosts;

    ORVANE_RECORD(KelvoConfig, ORVANE_FIELD(mixedPort, "mixed-port"), ORVANE_FIELD(socksPort, "socks-port"),
                  ORVANE_FIELD(port), ORVANE_FIELD(redirPort, "redir-port"), ORVANE_FIELD(tproxyPort, "tproxy-port"),
                  ORVANE_FIELD(mode), ORVANE_FIELD(allowLan, "allow-lan"), ORVANE_FIELD(logLevel, "log-level"),
                  ORVANE_FIELD(ipv6),
                  ORVANE_FIELD(findProcessMode, "find-process-mode", rec::EnumOr{FindProcessMode::always}),
                  ORVANE_FIELD(keepAliveInterval, "keep-alive-interval"), ORVANE_FIELD(unifiedDelay, "unified-delay"),
                  ORVANE_FIELD(tcpConcurrent, "tcp-concurrent"), ORVANE_FIELD(tun, rec::Lenient{}),
                  ORVANE_FIELD(dns, rec::Lenient{}), ORVANE_FIELD(geoXUrl, "geox-url", rec::Lenient{}),
                  ORVANE_FIELD(geodataLoader, "geodata-loader"), ORVANE_FIELD(proxyGroups, "proxy-groups"),
                  ORVANE_FIELD(rule), ORVANE_FIELD(globalUa, "global-ua"),
                  ORVANE_FIELD(externalController, "external-controller"), ORVANE_FIELD(hosts))
};
