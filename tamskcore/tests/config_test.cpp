/*
 * Checks how YAML profile text becomes the typed configuration, and how live settings are laid
 * over a configuration. Each test goes through build, which converts the YAML to JSON and hands it
 * to buildCoreConfig. A test then reads either the typed fields or the fault list of the result.
 * The last two tests drive withLiveUpdate, listenHost and confinedListenAddress directly, with no
 * profile at all.
 */
#include "config/config_builder.h"
#include "config/runtime_settings.h"
#include "config/yaml_json.h"

#include <gtest/gtest.h>

using namespace tamsk;
using namespace tamsk::config;

namespace {

// A home directory is given only by the tests that check provider paths, since those paths are
// resolved and confined against it.
BuildResult build(const char *yaml, std::optional<std::filesystem::path> home = std::nullopt)
{
    return buildCoreConfig(yamlToJson(yaml), BuildOptions{std::move(home)});
}

} // namespace

TEST(CoreConfig, ReadsTheTypedModel)
{
    // One profile covers several conversions at once: flow-style mappings, a host with a list of
    // addresses, and a port written as quoted text ('8388') that must still come out as the
    // integer 8388.
    const auto result = build(R"(
mixed-port: 7890
socks-port: 7891
mode: Global
allow-lan: true
log-level: debug
hosts: {router.lan: 192.168.1.1, twice.lan: [10.0.0.1, 10.0.0.2]}
tun: {enable: true, stack: system, dns-hijack: ['any:53']}
proxies:
  - {name: a, type: ss, server: h.example, port: '8388', cipher: aes-128-gcm, password: p, udp: true}
proxy-groups:
  - {name: G, type: load-balance, proxies: [a, DIRECT], strategy: sticky-sessions, hidden: true}
rules: ['DOMAIN,x.com,G', 'MATCH,DIRECT']
)");
    ASSERT_TRUE(result.config) << result.faultText();
    const auto &config = *result.config;
    EXPECT_EQ(config.ports.mixedPort, 7890);
    EXPECT_EQ(config.ports.socksPort, 7891);
    EXPECT_EQ(config.mode, Mode::Global);
    EXPECT_TRUE(config.allowLan);
    EXPECT_EQ(config.logLevel, LogLevel::Debug);
    ASSERT_EQ(config.hosts.size(), 2u);
    // Hosts are kept as pairs in profile order, so index 1 is twice.lan, and it keeps both of its
    // addresses.
    EXPECT_EQ(config.hosts[1].second, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_TRUE(config.tun.enable);
    EXPECT_EQ(config.tun.stack, TunStack::System);
    ASSERT_EQ(config.proxies.size(), 1u);
    EXPECT_EQ(config.proxies[0].kind, ProxyKind::Shadowsocks);
    EXPECT_EQ(config.proxies[0].port, 8388);
    // Fields without a typed member, such as the cipher, stay reachable through raw.
    EXPECT_EQ(config.proxies[0].raw["cipher"], "aes-128-gcm");
    ASSERT_EQ(config.groups.size(), 1u);
    EXPECT_EQ(config.groups[0].strategy, LoadBalanceStrategy::StickySessions);
    EXPECT_TRUE(config.groups[0].hidden);
    ASSERT_EQ(config.rules.size(), 2u);
    EXPECT_EQ(config.rules[0].target, "G");
}

TEST(CoreConfig, ProviderPathsStayInsideHome)
{
    const auto inside = build("proxy-providers: {p: {type: file, path: ./providers/p.yaml}}", "/home/u/.orvane");
    ASSERT_TRUE(inside.config) << inside.faultText();
    // The relative path "./providers/p.yaml" is joined to the home directory, and the "./" does
    // not survive.
    EXPECT_EQ(inside.config->proxyProviders[0].path, "/home/u/.orvane/providers/p.yaml");

    const auto http = build("proxy-providers: {p: {type: http, url: 'https://sub.example/p'}}", "/home/u/.orvane");
    ASSERT_TRUE(http.config) << http.faultText();
    EXPECT_EQ(http.config->proxyProviders[0].path.parent_path(), "/home/u/.orvane/providers/proxies");

    // An absolute path and a path that climbs out with ".." are both refused, and the fault text
    // names the rule.
    for (const char *escaping : {"proxy-providers: {p: {type: file, path: /etc/passwd}}",
                                 "proxy-providers: {p: {type: file, path: ../outside.yaml}}"}) {
        const auto result = build(escaping, "/home/u/.orvane");
        EXPECT_FALSE(result.config) << escaping;
        EXPECT_NE(result.faultText().find("inside the home directory"), std::string::npos) << escaping;
    }
}

TEST(CoreConfig, ReportsEveryFaultOnItsOwnLine)
{
    // Three separate faults are made here: a bad mode, an unknown proxy type and a rule aimed at a
    // missing target. All three are counted, so building does not stop at the first one.
    const auto result = build("mode: fast\nproxies: [{name: a, type: nope}]\nrules: ['MATCH,ghost']\n");
    EXPECT_FALSE(result.config);
    EXPECT_EQ(result.faults.size(), 3u) << result.faultText();
}

TEST(RuntimeSettings, LiveUpdatesLayOverTheConfiguration)
{
    config::RuntimeSettings settings;
    settings.ports.socksPort = 7891;
    // The update sets mixed-port but not socks-port, and socks-port keeps 7891, so an update
    // overlays the settings rather than replacing them.
    const auto updated = config::withLiveUpdate(
        settings, Json{{"mixed-port", 7899}, {"mode", "direct"}, {"tun", {{"enable", true}, {"stack", "gvisor"}}}});
    EXPECT_EQ(updated.ports.mixedPort, 7899);
    EXPECT_EQ(updated.ports.socksPort, 7891);
    EXPECT_EQ(updated.mode, Mode::Direct);
    EXPECT_TRUE(updated.tun.enable);
    // A text "yes" for a boolean throws instead of being coerced, and an update that is not an
    // object throws too.
    EXPECT_THROW(config::withLiveUpdate(settings, Json{{"allow-lan", "yes"}}), std::invalid_argument);
    EXPECT_THROW(config::withLiveUpdate(settings, Json::array()), std::invalid_argument);
}

TEST(RuntimeSettings, ListenersStayOnLoopbackWithoutLanAccess)
{
    config::RuntimeSettings settings;
    EXPECT_EQ(config::listenHost(settings), "127.0.0.1");
    EXPECT_EQ(config::confinedListenAddress("0.0.0.0:1053", false), "127.0.0.1:1053");
    settings.allowLan = true;
    EXPECT_EQ(config::listenHost(settings), "0.0.0.0");
    settings.bindAddress = "192.168.1.5";
    // Once LAN access is on, an explicit bind address takes the place of 0.0.0.0.
    EXPECT_EQ(config::listenHost(settings), "192.168.1.5");
    EXPECT_EQ(config::confinedListenAddress("0.0.0.0:1053", true), "0.0.0.0:1053");
}
