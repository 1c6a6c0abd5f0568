// What the data plane is built from: the configuration as the core reads it, and the outbounds of its proxies.
#include "net/outbound/outbound_factory.h"
#include "net/routing/engine_configuration.h"

#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;
namespace config = tamsk::config;

// Every dialect key is set to a value other than its default, so a key that is silently ignored
// fails its check. Settings are read through EngineConfiguration, while hosts are checked on the
// parsed core config.
TEST(EngineConfiguration, ReadsTheDialectKeys)
{
    // coreConfig parses and checks the JSON first; EngineConfiguration::from then derives the
    // engine settings from that result.
    auto core = coreConfig(nlohmann::json::parse(R"({
        "mixed-port": 7899, "port": 0, "socks-port": 7898, "allow-lan": true, "bind-address": "192.168.1.2",
        "mode": "Global", "log-level": "debug", "ipv6": true, "unified-delay": true, "tcp-concurrent": true,
        "keep-alive-interval": 15, "find-process-mode": "off",
        "hosts": {"Router.Lan": "192.168.1.1", "multi.example": ["10.0.0.1", "10.0.0.2"]}})"));
    auto settings = EngineConfiguration::from(core).settings;
    EXPECT_EQ(settings.ports.mixedPort, 7899);
    EXPECT_EQ(settings.ports.socksPort, 7898);
    EXPECT_TRUE(settings.allowLan);
    EXPECT_EQ(settings.bindAddress, "192.168.1.2");
    EXPECT_EQ(settings.mode, config::Mode::Global);
    EXPECT_EQ(settings.logLevel, config::LogLevel::Debug);
    EXPECT_TRUE(settings.ipv6);
    EXPECT_TRUE(settings.unifiedDelay);
    EXPECT_TRUE(settings.tcpConcurrent);
    EXPECT_EQ(settings.keepAliveIntervalSeconds, 15);
    EXPECT_EQ(settings.findProcessMode, config::FindProcessMode::Off);
    // Hosts stay an ordered list of pairs in profile order, with each name's case kept as written.
    // A single string becomes a one-element list, and an array keeps both addresses.
    ASSERT_EQ(core->hosts.size(), 2u);
    EXPECT_EQ(core->hosts[0], (std::pair<std::string, std::vector<std::string>>{"Router.Lan", {"192.168.1.1"}}));
    EXPECT_EQ(core->hosts[1].second.size(), 2u);

    // Absent keys: no mixed port unless the profile names one (the application always does).
    auto defaults = EngineConfiguration::from(coreConfig(nlohmann::json::object())).settings;
    // 0 here means no mixed listener is opened.
    EXPECT_EQ(defaults.ports.mixedPort, 0);
    EXPECT_FALSE(defaults.allowLan);
    EXPECT_EQ(defaults.mode, config::Mode::Rule);

    // Each profile must already be refused by coreConfig, before EngineConfiguration sees it:
    // 70000 is above the 65535 port range, "fast" is no known mode, "yes" is not a boolean, and
    // "abc" is not a number.
    for (auto bad :
         {R"({"mixed-port": 70000})", R"({"mode": "fast"})", R"({"allow-lan": "yes"})", R"({"mixed-port": "abc"})"})
        EXPECT_THROW(coreConfig(nlohmann::json::parse(bad)), std::exception) << bad;
}

TEST(EngineConfiguration, ReadsTheWholeConfiguration)
{
    auto configuration = EngineConfiguration::from(coreConfig(nlohmann::json::parse(R"({
        "proxies": [{"name": "a", "type": "socks5", "server": "127.0.0.1", "port": 1080}],
        "rules": ["MATCH,a"], "rule-providers": {"p": {"type": "inline", "behavior": "domain", "payload": []}}})")));
    // Proxies are held on the configuration itself, while rules and providers are reached through
    // its shared config pointer.
    EXPECT_EQ(configuration.proxies.size(), 1u);
    ASSERT_EQ(configuration.config->rules.size(), 1u);
    // Each rule keeps its original text, and the checks use that text field.
    EXPECT_EQ(configuration.config->rules[0].text, "MATCH,a");
    ASSERT_EQ(configuration.config->ruleProviders.size(), 1u);
    EXPECT_EQ(configuration.config->ruleProviders[0].name, "p");
    // A non-string rule entry is refused by coreConfig, not later by EngineConfiguration.
    EXPECT_THROW(coreConfig(nlohmann::json::parse(R"({"rules": [1]})")), std::exception);
}

TEST(OutboundFactory, BuildsTheSupportedTypesAndNamesProblems)
{
    // The port is given as the string "8388" and is still accepted; it comes back in toString() as
    // host:port.
    auto ss = makeOutbound(proxyConfig(nlohmann::json::parse(
        R"({"name": "ss1", "type": "ss", "server": "h.example", "port": "8388", "cipher": "chacha20-ietf-poly1305", "password": "p", "udp": true})")));
    EXPECT_EQ(ss->typeName(), "Shadowsocks");
    EXPECT_TRUE(ss->supportsUdp());
    EXPECT_EQ(ss->server()->toString(), "h.example:8388");
    auto http = makeOutbound(proxyConfig(nlohmann::json::parse(
        R"({"name": "h", "type": "http", "server": "127.0.0.1", "port": 3128, "tls": true, "skip-cert-verify": true})")));
    // A TLS HTTP proxy still carries no UDP.
    EXPECT_FALSE(http->supportsUdp());
    // The IPv6 literal "::1" is accepted as a server address.
    EXPECT_EQ(makeOutbound(
                  proxyConfig(nlohmann::json::parse(R"({"name": "s", "type": "socks5", "server": "::1", "port": 1})")))
                  ->typeName(),
              "Socks5");

    // Refused by the configuration's checks ("proxies #1 ...") or, for what this core cannot carry, by the
    // factory ("proxy x: ..."): either way the text says which proxy.
    for (
        auto bad :
        {R"({"type": "ss"})", R"({"name": "x", "type": "vmess", "server": "a", "port": 1})",
         R"({"name": "x", "type": "ss", "server": "a", "port": 1, "cipher": "rc4-md5", "password": "p"})",
         R"({"name": "x", "type": "ss", "server": "a", "port": 0, "cipher": "aes-128-gcm", "password": "p"})",
         R"({"name": "x", "type": "ss", "server": "a", "port": 1, "cipher": "aes-128-gcm", "password": "p", "plugin": "obfs"})",
         R"({"name": "x", "type": "http", "server": "", "port": 1})",
         R"({"name": "x", "type": "socks5", "server": "a", "port": 1, "tls": "yes"})"}) {
        // Each case must throw, and reaching ADD_FAILURE means the profile was accepted. Only
        // "prox" is required in the message, so it matches both the configuration's "proxies #1
        // ..." wording and the factory's "proxy x: ..." wording.
        try {
            makeOutbound(proxyConfig(nlohmann::json::parse(bad)));
            ADD_FAILURE() << bad;
        } catch (const std::exception &e) {
            EXPECT_NE(std::string(e.what()).find("prox"), std::string::npos) << e.what();
        }
    }
}
