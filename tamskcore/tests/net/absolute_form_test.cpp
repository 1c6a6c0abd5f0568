// The absolute-form HTTP path and first replies: kept upstreams that close, clients that leave while their
// answer is awaited, upstreams that reset or never answer; with real clients where they are installed.
#include "support/engine_fixture.h"
#include "support/external_daemon.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// An origin that promises keep-alive with its answer ("hello") and breaks the promise: it closes each
// connection shortly after answering (whenIdle), or reads the next request and closes unanswered.
class FickleOrigin final : public TcpFixtureServer
{
public:
    enum class Breaks
    {
        whenIdle,
        onNextRequest
    };
    FickleOrigin(asio::io_context &io, Breaks breaks) : TcpFixtureServer(io), breaks_(breaks)
    {
        start();
    }
    ~FickleOrigin() override
    {
        shutdown();
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(port()) + "/";
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override
    {
        std::string data;
        if (!co_await answerHttpHead(socket, data,
                                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhello"))
            co_return;
        if (breaks_ == Breaks::whenIdle) {
            asio::steady_timer timer(socket.get_executor(), std::chrono::milliseconds(100));
            co_await timer.async_wait(asTuple);
        } else {
            co_await asio::async_read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", asTuple);
        }
    }

private:
    Breaks breaks_;
};

nlohmann::json directProfile()
{
    return nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})");
}

std::string proxyUrl(const EngineFixture &proxy)
{
    return "http://127.0.0.1:" + std::to_string(proxy.port());
}

// Two requests on one kept-alive client connection, half a second apart, with python-requests.
ProgramResult twoRequestsWithPythonRequests(const EngineFixture &proxy, const std::string &url)
{
    auto python = findBinary("python3");
    const std::string script = "import requests, sys, time\n"
                               "s = requests.Session()\n"
                               "s.trust_env = False\n"
                               "s.proxies = {'http': sys.argv[1]}\n"
                               "for i in range(2):\n"
                               "    print(s.get(sys.argv[2], timeout=10).text, end='')\n"
                               "    time.sleep(0.5)\n";
    return runProgram({*python, "-c", script, proxyUrl(proxy), url});
}

bool pythonRequestsInstalled()
{
    auto python = findBinary("python3");
    return python && runProgram({*python, "-c", "import requests"}).exitCode == 0;
}

} // namespace

TEST(AbsoluteFormTest, AKeptUpstreamThatClosesIsDroppedBeforeTheNextRequest)
{
    FixtureThread fixtures;
    FickleOrigin origin(fixtures.io(), FickleOrigin::Breaks::whenIdle);
    EngineFixture proxy(directProfile());
    if (pythonRequestsInstalled()) {
        auto result = twoRequestsWithPythonRequests(proxy, origin.url());
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, "hellohello") << result.errors;
    }
    if (auto wget = findBinary("wget")) {
        auto result = runProgram({*wget, "-q", "-O", "-", "--no-config", "--wait=1", "--tries=1", "-e", "use_proxy=yes",
                                  "-e", "http_proxy=" + proxyUrl(proxy), origin.url(), origin.url()});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, "hellohello") << result.errors;
    }
}

TEST(AbsoluteFormTest, AReusedUpstreamThatFailsBeforeAnsweringIsRetriedOnce)
{
    if (!findBinary("curl"))
        GTEST_SKIP() << "curl is not installed";
    FixtureThread fixtures;
    FickleOrigin origin(fixtures.io(), FickleOrigin::Breaks::onNextRequest);
    EngineFixture proxy(directProfile());
    auto result = runCurl({"-x", proxyUrl(proxy), origin.url(), origin.url(), origin.url()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "hellohellohello");
    // A request with a body is not sent twice: its client hears of the failure.
    auto posted = runCurl({"-x", proxyUrl(proxy), "-w", "%{http_code}", origin.url(), "--next", "-x", proxyUrl(proxy),
                           "-w", "%{http_code}", "--data", "x", origin.url()});
    EXPECT_EQ(posted.output, "hello200502");
}

TEST(AbsoluteFormTest, AClientLeavingWhileItsAnswerIsAwaitedClosesBothEnds)
{
    FixtureThread fixtures;
    StallServer stall(fixtures.io());
    EngineFixture proxy(directProfile(), nullptr, {},
                        [](EngineTuning &tuning) { tuning.firstReplyTimeout = std::chrono::seconds(60); });
    {
        BlockingSocket client(proxy.port());
        client.send("GET http://127.0.0.1:" + std::to_string(stall.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(eventually([&] { return stall.openConnections() == 1; }));
    }
    EXPECT_TRUE(eventually([&] { return stall.openConnections() == 0; }, std::chrono::seconds(3)));
    EXPECT_TRUE(eventually([&] { return proxy.engine().connections().empty(); }, std::chrono::seconds(3)));
}

TEST(AbsoluteFormTest, AnUpstreamResetAfterTheRequestIsABadGateway)
{
    if (!findBinary("curl"))
        GTEST_SKIP() << "curl is not installed";
    FixtureThread fixtures;
    ResetServer reset(fixtures.io());
    WarningLog log;
    EngineFixture proxy(directProfile(), nullptr, log.callbacks());
    auto result = runCurl(
        {"-x", proxyUrl(proxy), "-w", "%{http_code}", "http://127.0.0.1:" + std::to_string(reset.port()) + "/"});
    EXPECT_EQ(result.output, "502") << result.errors;
    EXPECT_TRUE(log.contains(std::to_string(reset.port()))) << "no warning for the reset";
}

// A shadowsocks server that cannot read our requests (a wrong password) and says nothing.
TEST(FirstReplyTest, AServerThatNeverAnswersFailsTheClientWithinTheDeadline)
{
    if (!findBinary("curl"))
        GTEST_SKIP() << "curl is not installed";
    FixtureThread fixtures;
    StallServer silent(fixtures.io());
    TcpEchoServer target(fixtures.io());
    auto config = nlohmann::json::parse(R"({"rules": ["MATCH,ss"]})");
    config["proxies"] = nlohmann::json::array({{{"name", "ss"},
                                                {"type", "ss"},
                                                {"server", "127.0.0.1"},
                                                {"port", silent.port()},
                                                {"cipher", "aes-128-gcm"},
                                                {"password", "wrong"}}});
    WarningLog log;
    EngineFixture proxy(config, nullptr, log.callbacks(),
                        [](EngineTuning &tuning) { tuning.firstReplyTimeout = std::chrono::seconds(1); });
    const auto url = "http://127.0.0.1:" + std::to_string(target.port()) + "/";
    struct Case
    {
        std::vector<std::string> path;
        std::string answer; // what curl prints with -w %{http_code}
    };
    const Case cases[] = {
        {{"-x", proxyUrl(proxy)}, "502"},
        {{"-p", "-x", proxyUrl(proxy)}, "000"},
        {{"--socks5-hostname", "127.0.0.1:" + std::to_string(proxy.port())}, "000"},
    };
    for (const auto &c : cases) {
        auto arguments = c.path;
        arguments.insert(arguments.end(), {"--max-time", "10", "-w", "%{http_code}", url});
        const auto started = std::chrono::steady_clock::now();
        auto result = runCurl(arguments);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.output, c.answer) << c.path.front() << " " << result.errors;
        EXPECT_NE(result.exitCode, 28) << c.path.front() << ": curl ran into its own time-out";
        EXPECT_LT(took, std::chrono::seconds(5)) << c.path.front();
    }
    EXPECT_TRUE(log.contains("no reply within 1 s"));
}
