#pragma once

#include "common/enums.h"
#include "common/json.h"
#include "config/proxy_kind.h"
#include "config/rule_line.h"
#include "config/runtime_settings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The typed form of one loaded configuration ("config.yaml" or a profile). Plain values: built once by
// buildCoreConfig, then shared read-only (std::shared_ptr<const CoreConfig>) with the data plane.
namespace tamsk::config {

// A text key with one value or several ("hosts", "nameserver-policy").
using NamedValues = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct ProxyConfig
{
    std::string name;
    ProxyKind kind = ProxyKind::Direct;
    std::string type; // the dialect's word as written ("ss", "socks5"); empty for built-in outbounds
    std::string server;
    std::uint16_t port = 0;
    bool udp = false;
    bool tls = false;
    std::string provider; // the proxy provider it came from; empty for the profile's own proxies
    // The proxy's own mapping with every dialect field (cipher, password, username, sni, plugin, ...).
    Json raw = Json::object();
};

enum class GroupKind
{
    Select,
    UrlTest,
    Fallback,
    LoadBalance,
    Relay
};
enum class LoadBalanceStrategy
{
    ConsistentHashing,
    RoundRobin,
    StickySessions
};

std::string_view groupTypeWord(GroupKind kind); // "select", "url-test", ...
std::string_view groupKindWord(GroupKind kind); // "Selector", "URLTest", ... as the core reports it

struct GroupConfig
{
    std::string name;
    GroupKind kind = GroupKind::Select;
    std::vector<std::string> proxies; // members named in the profile, in order
    std::vector<std::string> use;     // proxy providers whose proxies join the group
    bool includeAllProxies = false;   // "include-all" / "include-all-proxies"
    std::string filter;               // regular expression on the names of provider proxies
    std::string excludeFilter;
    std::string url;         // delay-test address; empty: the default test URL
    int intervalSeconds = 0; // health-check period; 0: only on demand
    int timeoutMs = 5000;
    int toleranceMs = 0; // url-test: keep the current member unless another is faster by more
    bool lazy = true;
    int maxFailedTimes = 5;
    LoadBalanceStrategy strategy = LoadBalanceStrategy::ConsistentHashing;
    bool hidden = false;
    std::string icon;
    Json raw = Json::object();
};

enum class ProviderVehicle
{
    Http,
    File,
    Inline
};
enum class RuleBehavior
{
    Domain,
    IpCidr,
    Classical
};
enum class RuleFormat
{
    Yaml,
    Text,
    Mrs
};

struct HealthCheck
{
    bool enable = false;
    std::string url;
    int intervalSeconds = 0;
    bool lazy = true;
};

struct ProxyProviderConfig
{
    std::string name;
    ProviderVehicle vehicle = ProviderVehicle::File;
    std::string url;
    std::filesystem::path path; // absolute; empty for inline providers
    int intervalSeconds = 0;
    std::string filter;
    std::string excludeFilter;
    HealthCheck healthCheck;
    std::string proxy; // the outbound downloads go through; DIRECT when empty
    Json raw = Json::object();
};

struct RuleProviderConfig
{
    std::string name;
    ProviderVehicle vehicle = ProviderVehicle::File;
    RuleBehavior behavior = RuleBehavior::Classical;
    RuleFormat format = RuleFormat::Yaml;
    std::string url;
    std::filesystem::path path; // absolute; empty for inline providers
    int intervalSeconds = 0;
    std::string proxy;                // the outbound downloads go through; DIRECT when empty
    std::vector<std::string> payload; // inline providers
    Json raw = Json::object();

    bool operator==(const RuleProviderConfig &) const = default;
};

// Which answers of the nameservers are set aside for the fallback servers' ("fallback-filter").
struct FallbackFilter
{
    bool geoip = true;
    std::string geoipCode = "CN"; // answers outside this country go to the fallback servers
    std::vector<std::string> geosite;
    std::vector<std::string> ipcidr; // answers in these ranges go to the fallback servers
    std::vector<std::string> domain; // names asked of the fallback servers only
};

struct DnsConfig
{
    bool enable = false;
    std::string listen;
    bool ipv6 = false;
    bool preferH3 = false;
    DnsMode enhancedMode = DnsMode::Normal;
    std::string fakeIpRange;
    std::vector<std::string> fakeIpFilter;
    std::vector<std::string> defaultNameserver;
    std::vector<std::string> nameserver;
    std::vector<std::string> fallback;
    std::vector<std::string> proxyServerNameserver;
    NamedValues nameserverPolicy;
    NamedValues proxyServerNameserverPolicy;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    FallbackFilter fallbackFilter;
    Json raw = Json::object();
};

struct GeoXUrl
{
    std::string geoip;
    std::string geosite;
    std::string mmdb;
    std::string asn;
};

// One user the local listeners admit ("user:pass" in the profile's `authentication` list).
struct Credential
{
    std::string user;
    std::string password;

    bool operator==(const Credential &) const = default;
};

// The settings the core starts with (ports, mode, tun, ...), then what stays fixed while the configuration is loaded.
struct CoreConfig : RuntimeSettings
{
    std::string interfaceName;
    std::string globalUa;
    NamedValues hosts;
    std::vector<Credential> authentication; // empty: the listeners ask for no credentials
    DnsConfig dns;
    GeoXUrl geoxUrl;
    // "geodata-loader": "memconservative" (the default) reads only the site lists rules name, "standard"
    // keeps the whole file.
    bool geodataStandardLoader = false;
    // Where the geo-data files are (the home directory); empty before initialisation.
    std::filesystem::path geoDataDirectory;
    std::vector<ProxyConfig> proxies; // the profile's own proxies, in order
    std::vector<GroupConfig> groups;  // in order
    std::vector<RuleLine> rules;      // in order
    std::vector<std::pair<std::string, std::vector<RuleLine>>> subRules;
    std::vector<ProxyProviderConfig> proxyProviders;
    std::vector<RuleProviderConfig> ruleProviders;
};

// The configuration's own proxies as pointers into it, each keeping the whole configuration alive: what holds
// them for a running configuration (the group model, the engine) shares them rather than copying tens of thousands.
inline std::vector<std::shared_ptr<const ProxyConfig>> sharedProxies(const std::shared_ptr<const CoreConfig> &config)
{
    std::vector<std::shared_ptr<const ProxyConfig>> proxies;
    proxies.reserve(config->proxies.size());
    for (const auto &proxy : config->proxies)
        proxies.emplace_back(config, &proxy);
    return proxies;
}

} // namespace tamsk::config
