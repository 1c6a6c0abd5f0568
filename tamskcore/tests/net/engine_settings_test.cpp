/*
 * Reads a profile's engine settings and whole configuration straight from raw JSON through
 * EngineSettings::fromConfig and EngineConfiguration::fromConfig, and builds outbounds by passing
 * makeOutbound a single proxy's JSON object. Settings come back as flat fields, hosts as a map
 * keyed by name, and rules as plain strings with providers keyed by name. Rejected input surfaces
 * as an exception from the same call that reads it, so each negative case needs only that one
 * call.
 */
#include "net/engine_settings.h"
#include "net/outbound/outbound_factory.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsk::net;

TEST(EngineSettings, ReadsTheDialectKeys)
{
    auto settings = EngineSettings::fromConfig(nlohmann::json::parse(R"({
        "mixed-port": 7899, "port": 0, "socks-port": 7898, "allow-lan": true, "bind-address": "192.168.1.2",
        "mode": "Global", "log-level": "debug", "ipv6": true, "unified-delay": true, "tcp-concurrent": true,
        "keep-alive-interval": 15, "find-process-mode": "off",
        "hosts": {"Router.Lan": "192.168.1.1", "multi.example": ["10.0.0.1", "10.0.0.2"]}})"));
    EXPECT_EQ(settings.mixedPort, 7899);
    EXPECT_EQ(settings.socksPort, 7898);
    EXPECT_TRUE(settings.allowLan);
    EXPECT_EQ(settings.bindAddress, "192.168.1.2");
    EXPECT_EQ(settings.mode, tamsk::config::Mode::Global);
    EXPECT_EQ(settings.logLevel, tamsk::config::LogLevel::Debug);
    EXPECT_TRUE(settings.ipv6);
    EXPECT_TRUE(settings.unifiedDelay);
    EXPECT_TRUE(settings.tcpConcurrent);
    EXPECT_EQ(settings.keepAliveInterval, 15);
    EXPECT_EQ(settings.findProcess, tamsk::config::FindProcessMode::Off);
    // Host names are lowercased on the way in: "Router.Lan" is found only under "router.lan", so
    // any lookup must lowercase its key too, and at() throws if the key is absent. A single string
    // value becomes a one-element list, while an array keeps both addresses.
    EXPECT_EQ(settings.hosts.at("router.lan"), std::vector<std::string>{"192.168.1.1"});
    EXPECT_EQ(settings.hosts.at("multi.example").size(), 2u);

    auto defaults = EngineSettings::fromConfig(nlohmann::json::object());
    // An empty object still yields mixed port 7890, so a listener is opened even when the profile
    // names no port.
    EXPECT_EQ(defaults.mixedPort, 7890);
    EXPECT_FALSE(defaults.allowLan);
    EXPECT_EQ(defaults.mode, tamsk::config::Mode::Rule);

    // Each profile is refused by fromConfig itself: 70000 is above the 65535 port range, "fast" is
    // no known mode, "yes" is a string where a boolean is needed, and "abc" is not a number.
    for (auto bad : {R"({"mixed-port": 70000})", R"({"mode": "fast"})", R"({"allow-lan": "yes"})",
                     R"({"mixed-port": "abc"})"})
        EXPECT_THROW(EngineSettings::fromConfig(nlohmann::json::parse(bad)), std::exception) << bad;
}

TEST(EngineSettings, ReadsTheWholeConfiguration)
{
    // Proxies, rules and providers are all read from this single JSON object, without a separate
    // parsing step in front.
    auto configuration = EngineConfiguration::fromConfig(nlohmann::json::parse(R"({
        "proxies": [{"name": "a", "type": "socks5", "server": "127.0.0.1", "port": 1080}],
        "rules": ["MATCH,a"], "rule-providers": {"p": {"type": "inline", "behavior": "domain", "payload": []}}})"));
    EXPECT_EQ(configuration.proxies.size(), 1u);
    // Rules are kept as their raw text, with nothing split into parts.
    EXPECT_EQ(configuration.rules, std::vector<std::string>{"MATCH,a"});
    EXPECT_TRUE(configuration.ruleProviders.contains("p"));
    // Every rule entry must be a string, so a numeric entry makes the whole read throw.
    EXPECT_THROW(EngineConfiguration::fromConfig(nlohmann::json::parse(R"({"rules": [1]})")), std::exception);
}

TEST(OutboundFactory, BuildsTheSupportedTypesAndNamesProblems)
{
    // The port is given as the string "8388" and is still accepted; it comes back in toString() as
    // host:port.
    auto ss = makeOutbound(nlohmann::json::parse(
        R"({"name": "ss1", "type": "ss", "server": "h.example", "port": "8388", "cipher": "chacha20-ietf-poly1305", "password": "p", "udp": true})"));
    EXPECT_EQ(ss->typeName(), "Shadowsocks");
    EXPECT_TRUE(ss->supportsUdp());
    EXPECT_EQ(ss->server()->toString(), "h.example:8388");
    // A TLS HTTP proxy still carries no UDP, as the next check asserts.
    auto http = makeOutbound(nlohmann::json::parse(
        R"({"name": "h", "type": "http", "server": "127.0.0.1", "port": 3128, "tls": true, "skip-cert-verify": true})"));
    EXPECT_FALSE(http->supportsUdp());
    EXPECT_EQ(makeOutbound(nlohmann::json::parse(R"({"name": "s", "type": "socks5", "server": "::1", "port": 1})"))->typeName(),
              "Socks5");

    // Each case is one thing the reader or factory refuses: a missing name, an unsupported type,
    // an unsupported cipher, port 0, a plugin, an empty server, and a string "tls".
    for (auto bad : {R"({"type": "ss"})", R"({"name": "x", "type": "vmess", "server": "a", "port": 1})",
                     R"({"name": "x", "type": "ss", "server": "a", "port": 1, "cipher": "rc4-md5", "password": "p"})",
                     R"({"name": "x", "type": "ss", "server": "a", "port": 0, "cipher": "aes-128-gcm", "password": "p"})",
                     R"({"name": "x", "type": "ss", "server": "a", "port": 1, "cipher": "aes-128-gcm", "password": "p", "plugin": "obfs"})",
                     R"({"name": "x", "type": "http", "server": "", "port": 1})",
                     R"({"name": "x", "type": "socks5", "server": "a", "port": 1, "tls": "yes"})"}) {
        // Reaching ADD_FAILURE means the profile was accepted. The message of the caught error
        // must contain "proxy", so every refusal has to name a proxy.
        try {
            makeOutbound(nlohmann::json::parse(bad));
            ADD_FAILURE() << bad;
        } catch (const system_error &e) {
            EXPECT_NE(std::string(e.what()).find("proxy"), std::string::npos) << e.what();
        }
    }
}
