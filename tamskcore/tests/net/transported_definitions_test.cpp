/*
 * Checks which proxy definitions the outbound factory builds and which it refuses. Each accepted
 * definition is parsed as JSON, turned into a proxy config and built, and the result must report
 * the expected type name and UDP support. Each refused definition must throw an exception whose
 * text contains a given fragment. For those same refused definitions, whyNotCarried must report
 * nothing, so they get past that check and are refused only when the outbound is built.
 */
#include "net/outbound/outbound_factory.h"

#include "support/engine_fixture.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {
// Parse errors and factory refusals both surface as exceptions from this call, which is how the
// refusal loop below observes them.
OutboundPtr outboundOf(const std::string &definition)
{
    return makeOutbound(proxyConfig(nlohmann::json::parse(definition)));
}
} // namespace

TEST(TransportedDefinitions, KindsAndTransportsThisCoreCarries)
{
    // One definition that must build, with the type name and UDP support the built outbound has to
    // report.
    struct Case
    {
        const char *definition;
        const char *type;
        bool udp;
    };
    // The first trojan case gives its password as a number and its alpn as a list and must still
    // build; cases without a "udp" key expect no UDP support.
    for (
        const auto &good :
        {Case{R"({"name": "t", "type": "trojan", "server": "a", "port": 443, "password": 123456, "udp": true,
                     "sni": "b", "alpn": ["h2", "http/1.1"], "skip-cert-verify": true})",
              "Trojan", true},
         Case{R"({"name": "t", "type": "trojan", "server": "a", "port": 443, "password": "p", "network": "ws",
                     "ws-opts": {"path": "/x?ed=2048", "headers": {"Host": "cdn.example"}}})",
              "Trojan", false},
         Case{
             R"({"name": "m", "type": "vmess", "server": "a", "port": 1, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                     "alterId": 0, "cipher": "auto", "tls": true, "servername": "b", "network": "ws", "udp": true})",
             "Vmess", true},
         Case{
             R"({"name": "m", "type": "vmess", "server": "a", "port": 1, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                     "cipher": "none", "network": "tcp"})",
             "Vmess", false},
         Case{
             R"({"name": "l", "type": "vless", "server": "a", "port": 1, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                     "flow": "", "tls": true, "udp": true})",
             "Vless", true}}) {
        auto outbound = outboundOf(good.definition);
        // Streaming the definition into the failure message tells which case in the list failed.
        EXPECT_EQ(outbound->typeName(), good.type) << good.definition;
        EXPECT_EQ(outbound->supportsUdp(), good.udp) << good.definition;
    }

    // A definition that must be refused, with a fragment its error text has to contain.
    struct Bad
    {
        const char *definition;
        const char *reason;
    };
    // Refusals cover a malformed uuid, a nonzero alterId, one cipher, a non-empty flow,
    // reality-opts, the grpc network, alpn given as a string, a ws path with a space and a Host
    // header holding CR LF.
    for (
        const auto &bad :
        {Bad{R"({"name": "m", "type": "vmess", "server": "a", "port": 1, "uuid": "not-a-uuid"})", "not a UUID"},
         Bad{R"({"name": "m", "type": "vmess", "server": "a", "port": 1, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                    "alterId": 64})",
             "alterId"},
         Bad{R"({"name": "m", "type": "vmess", "server": "a", "port": 1, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                    "cipher": "aes-256-cfb"})",
             "aes-256-cfb"},
         Bad{R"({"name": "l", "type": "vless", "server": "a", "port": 1, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                    "flow": "xtls-rprx-vision"})",
             "flow"},
         Bad{R"({"name": "l", "type": "vless", "server": "a", "port": 1, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                    "tls": true, "reality-opts": {"public-key": "k"}})",
             "REALITY"},
         Bad{R"({"name": "t", "type": "trojan", "server": "a", "port": 1, "password": "p", "network": "grpc"})",
             "grpc"},
         Bad{R"({"name": "t", "type": "trojan", "server": "a", "port": 1, "password": "p", "alpn": "h2"})", "alpn"},
         Bad{R"({"name": "t", "type": "trojan", "server": "a", "port": 1, "password": "p", "network": "ws",
                    "ws-opts": {"path": "/a b"}})",
             "path"},
         Bad{R"({"name": "t", "type": "trojan", "server": "a", "port": 1, "password": "p", "network": "ws",
                    "ws-opts": {"headers": {"Host": "a\r\nX-Injected: 1"}}})",
             "line ends"}}) {
        // ADD_FAILURE records the failure without leaving the loop, so every remaining case is
        // still checked.
        try {
            outboundOf(bad.definition);
            ADD_FAILURE() << bad.definition;
        } catch (const std::exception &e) {
            EXPECT_NE(std::string(e.what()).find(bad.reason), std::string::npos) << e.what();
        }
        // whyNotCarried is given the same config and must come back empty, so the refusal happens
        // only when the outbound is made.
        EXPECT_FALSE(whyNotCarried(proxyConfig(nlohmann::json::parse(bad.definition))))
            << "a profile with such a line still loads, the line refusing its connections: " << bad.definition;
    }
}
