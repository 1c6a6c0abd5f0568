// Failures are logged as warnings with their own reason, not a generic word.
#include "support/engine_fixture.h"
#include "support/external_daemon.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// An HTTP proxy that answers every CONNECT with 401.
class UnauthorizedProxy final : public TcpFixtureServer
{
public:
    // Starting in the constructor and shutting down in the destructor ties the listener's lifetime
    // to the enclosing scope, so the server stops before the FixtureThread declared ahead of it in
    // the test.
    explicit UnauthorizedProxy(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~UnauthorizedProxy() override
    {
        shutdown();
    }

protected:
    // Reads the client's request head into `data` and then writes a fixed 401 with an empty body,
    // whatever was asked.
    awaitable<void> serve(tcp::socket &socket) override
    {
        std::string data;
        co_await answerHttpHead(socket, data, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    }
};

} // namespace

TEST(FailureReasonTest, UpstreamAnswersAndUncarriedProxiesAreWarnedWithTheirReason)
{
    if (!findBinary("curl"))
        GTEST_SKIP() << "curl is not installed";
    FixtureThread fixtures;
    UnauthorizedProxy upstream(fixtures.io());
    TcpEchoServer target(fixtures.io());
    // "old.test" goes to the shadowsocks entry "old", and every other name falls through to the
    // HTTP upstream "up".
    auto config = nlohmann::json::parse(R"({"rules": ["DOMAIN,old.test,old", "MATCH,up"]})");
    config["proxies"] =
        nlohmann::json::array({{{"name", "up"}, {"type", "http"}, {"server", "127.0.0.1"}, {"port", upstream.port()}},
                               {{"name", "old"},
                                {"type", "ss"},
                                {"server", "127.0.0.1"},
                                {"port", 1},
                                {"cipher", "rc4-md5"},
                                {"password", "p"}}});
    WarningLog log;
    EngineFixture proxy(config, nullptr, log.callbacks());
    const auto socks = "127.0.0.1:" + std::to_string(proxy.port());
    const auto url = "http://127.0.0.1:" + std::to_string(target.port()) + "/";
    // Three separate failure paths follow: a SOCKS5 tunnel through "up", a CONNECT through "up"
    // whose status curl prints through -w, and a name routed to "old", whose cipher is refused.
    EXPECT_NE(runCurl({"--socks5-hostname", socks, url}).exitCode, 0);
    EXPECT_EQ(runCurl({"-x", "http://" + socks, "-w", "%{http_code}", url}).output, "502");
    EXPECT_NE(runCurl({"--socks5-hostname", socks, "http://old.test/"}).exitCode, 0);
    // Each failure must appear with its inbound tag, its target and, where a proxy was chosen,
    // "via" and that proxy's name, followed by the specific reason.
    const auto warnings = log.text();
    EXPECT_NE(warnings.find("[TCP] 127.0.0.1:" + std::to_string(target.port()) + " via up: HTTP proxy answered 401"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("[HTTP] 127.0.0.1:" + std::to_string(target.port()) + ": HTTP proxy answered 401"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("old.test:80 via old: proxy old: cipher \"rc4-md5\" is not supported"), std::string::npos)
        << warnings;
}
