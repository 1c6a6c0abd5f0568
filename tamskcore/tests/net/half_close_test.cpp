// A client that ends its sending side right after its request (socat at the end of its input, nc -N, HTTP/1.0
// tools) still gets the whole answer through every kind of line, also through proxy servers that end both
// directions on the client's end.
#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

struct HalfCloseCase
{
    const char *name;
    const char *binary; // the servers' program, skipped when it is not installed; null for none
    // The profile, with the servers it needs started in `directory`; null when one did not come up.
    std::function<std::optional<nlohmann::json>(const TempDir &directory, std::vector<Upstream> &servers)> profile;
};

constexpr auto vlessUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

std::optional<nlohmann::json> through(std::vector<Upstream> &servers, Upstream upstream)
{
    if (!upstream)
        return std::nullopt;
    auto profile = onlyThrough(upstream.definition);
    servers.push_back(std::move(upstream));
    return profile;
}

const HalfCloseCase cases[] = {
    {"direct", nullptr,
     [](const TempDir &, std::vector<Upstream> &) -> std::optional<nlohmann::json> {
         return nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})");
     }},
    {"shadowsocks", "ss-server",
     [](const TempDir &directory, std::vector<Upstream> &servers) {
         return through(servers, startShadowsocks(directory, "ss", "aes-128-gcm", "half"));
     }},
    {"trojan", "trojan",
     [](const TempDir &directory, std::vector<Upstream> &servers) {
         return through(servers, startTrojanServer(directory, "trojan", "half"));
     }},
    {"vless", "v2ray",
     [](const TempDir &directory, std::vector<Upstream> &servers) {
         return through(servers, startV2rayServer(directory, "vless", "vless", vlessUuid, V2rayTransport::tcp));
     }},
    {"vless_over_websocket", "v2ray",
     [](const TempDir &directory, std::vector<Upstream> &servers) {
         return through(servers, startV2rayServer(directory, "vless", "vless", vlessUuid, V2rayTransport::ws));
     }},
    {"trojan_over_websocket", "v2ray",
     [](const TempDir &directory, std::vector<Upstream> &servers) {
         return through(servers, startV2rayServer(directory, "trojan", "trojan", "half", V2rayTransport::wss));
     }},
    // The end held back from the first server also keeps the one behind it from seeing it.
    {"chain", "ss-server",
     [](const TempDir &directory, std::vector<Upstream> &servers) -> std::optional<nlohmann::json> {
         auto first = startShadowsocks(directory, "first", "chacha20-ietf-poly1305", "one");
         auto second = startShadowsocks(directory, "second", "aes-256-gcm", "two");
         if (!first || !second)
             return std::nullopt;
         nlohmann::json profile;
         profile["proxies"] = {first.definition, second.definition};
         profile["proxy-groups"] = {{{"name", "Relay"}, {"type", "relay"}, {"proxies", {"first", "second"}}}};
         profile["rules"] = {"MATCH,Relay"};
         servers.push_back(std::move(first));
         servers.push_back(std::move(second));
         return profile;
     }},
};

void PrintTo(const HalfCloseCase &c, std::ostream *out)
{
    *out << c.name;
}

class HalfCloseTest : public ::testing::TestWithParam<HalfCloseCase>
{
protected:
    TempDir directory_;
    FixtureThread fixtures_;
    OriginServer origin_{fixtures_.io()};
};

} // namespace

// The origin answers a third of a second after the request, long after the client's end has reached the core. No
// line blames the credentials for what the client's end did.
TEST_P(HalfCloseTest, TheWholeAnswerComesBackAfterTheClientsEnd)
{
    const auto &c = GetParam();
    if (c.binary && !findBinary(c.binary))
        GTEST_SKIP() << c.binary << " is not installed";
    std::vector<Upstream> servers;
    auto profile = c.profile(directory_, servers);
    ASSERT_TRUE(profile.has_value()) << c.name << "'s server did not come up";
    std::shared_ptr<MapChainResolver> groups;
    if (profile->contains("proxy-groups")) {
        groups = std::make_shared<MapChainResolver>();
        groups->set("Relay", {"first", "second"}, {"second", "Relay"});
    }
    WarningLog log;
    EngineFixture proxy(*profile, groups, log.callbacks());
    constexpr std::size_t size = 200000;
    for (const bool socks : {true, false}) {
        const auto form = socks ? "SOCKS5" : "HTTP CONNECT";
        BlockingSocket client(proxy.port());
        if (socks)
            ASSERT_EQ(socks5Request(client, "127.0.0.1", origin_.port()), 0) << form;
        else
            ASSERT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(origin_.port())), 200) << form;
        client.send("GET /late/" + std::to_string(size) + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        client.shutdownSend();
        std::string answer;
        try {
            answer = client.receiveUntilClose();
        } catch (const system_error &e) {
            ADD_FAILURE() << form << ": " << e.what();
        }
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << form << ": " << answer.substr(0, 64);
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::string(size, 'x')))
            << form << ": " << answer.size() << " bytes came back";
    }
    EXPECT_FALSE(log.contains("did not take the line's")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Lines, HalfCloseTest, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A target that ends on the client's end without a word: the vless server then closes unanswered once the held end
// reaches it, which says nothing about the uuid. Over plain TCP the relay moves the bytes socket to socket, and the end
// still goes through the session's stream, which tells it from a refusal.
TEST(HalfCloseSilentTarget, ItsEndIsNotTakenForARefusedUuid)
{
    if (!findBinary("v2ray"))
        GTEST_SKIP() << "v2ray is not installed";
    TempDir directory;
    FixtureThread fixtures;
    TcpSinkServer silent(fixtures.io());
    auto upstream = startV2rayServer(directory, "vless", "vless", vlessUuid, V2rayTransport::tcp);
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    WarningLog log;
    EngineFixture proxy(onlyThrough(upstream.definition), nullptr, log.callbacks());
    BlockingSocket client(proxy.port());
    ASSERT_EQ(socks5Request(client, "127.0.0.1", silent.port()), 0);
    client.send("request");
    client.shutdownSend();
    EXPECT_EQ(client.receiveUntilClose(), "");
    EXPECT_EQ(silent.received(), 7u);
    EXPECT_FALSE(log.contains("did not take the line's")) << log.text();
}
