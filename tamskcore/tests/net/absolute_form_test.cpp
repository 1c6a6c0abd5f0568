// The absolute-form HTTP path and first replies: kept upstreams that close, clients that leave while their
// answer is awaited, upstreams that reset or never answer; with real clients where they are installed.
#include "support/engine_fixture.h"
#include "support/external_daemon.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <future>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// An origin that promises keep-alive with its answer ("hello") and breaks the promise: it closes each
// connection shortly after answering (whenIdle), or reads the next request and closes unanswered.
class FickleOrigin final : public TcpFixtureServer
{
public:
    // Each value is one way the origin breaks its keep-alive promise after the first answer. serve
    // reads breaks_ for every accepted connection.
    enum class Breaks
    {
        // Waits 100 ms after answering, then serve returns, so a client that pauses longer finds
        // the proxy's pooled upstream already gone.
        whenIdle,
        // Reads the next request head and returns without answering it, so the proxy learns of the
        // break only after it has sent the request.
        onNextRequest
    };
    // start runs in the body, after breaks_ is initialized, because serve reads that field for
    // every accepted connection.
    FickleOrigin(asio::io_context &io, Breaks breaks) : TcpFixtureServer(io), breaks_(breaks)
    {
        start();
    }
    ~FickleOrigin() override
    {
        shutdown();
    }
    // The clients are given this as the request URI. Through an HTTP proxy they send it in
    // absolute form.
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(port()) + "/";
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override
    {
        std::string data;
        // The answer carries a five-byte body and Connection: keep-alive, which invites the proxy
        // to pool this connection. If the helper reports failure, no break step follows.
        if (!co_await answerHttpHead(socket, data,
                                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhello"))
            co_return;
        if (breaks_ == Breaks::whenIdle) {
            // The clients wait 0.5 s or 1 s between requests, well past this 100 ms pause, so the
            // upstream is gone by the second request.
            asio::steady_timer timer(socket.get_executor(), std::chrono::milliseconds(100));
            co_await timer.async_wait(asTuple);
        } else {
            // Waits for a whole next request head, or an error, and writes nothing back.
            co_await asio::async_read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", asTuple);
        }
    }

private:
    Breaks breaks_;
};

// Records every request head it receives and answers each with `answer`: by default "hello" and fields meant for one
// connection only.
class RecordingOrigin final : public TcpFixtureServer
{
public:
    // Connection names X-Secret, which makes X-Secret and Keep-Alive per-connection fields the
    // proxy must drop. X-Open is end-to-end and must reach the client.
    static constexpr std::string_view helloAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: X-Secret\r\n"
                                                    "X-Secret: 1\r\nKeep-Alive: timeout=5\r\nX-Open: 2\r\n\r\nhello";

    explicit RecordingOrigin(asio::io_context &io, std::string answer = std::string(helloAnswer))
        : TcpFixtureServer(io), answer_(std::move(answer))
    {
        start();
    }
    ~RecordingOrigin() override
    {
        shutdown();
    }
    // Returns a copy under the lock, since the test thread reads heads while serve appends to them
    // from the fixture's context.
    std::vector<std::string> heads() const
    {
        std::lock_guard lock(mutex_);
        return heads_;
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override
    {
        std::string data;
        // Serves requests on one connection until a read or write fails, so a proxy that keeps
        // this upstream sends every later request here too.
        for (;;) {
            // n counts bytes up to and including the blank line. Erasing only those bytes leaves
            // anything after the delimiter as the start of the next head.
            auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", asTuple);
            if (ec)
                co_return;
            {
                std::lock_guard lock(mutex_);
                heads_.push_back(data.substr(0, n));
            }
            data.erase(0, n);
            auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(answer_), asTuple);
            if (writeError)
                co_return;
        }
    }

private:
    std::string answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
};

// The profile's single rule sends every connection DIRECT, so the proxy dials the origin itself.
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
    // The caller runs this only after pythonRequestsInstalled succeeded, so python is dereferenced
    // unchecked.
    auto python = findBinary("python3");
    // trust_env is off so proxy variables in the environment cannot override the explicit proxy.
    // end='' makes two answers print as "hellohello", and the 0.5 s sleep outlasts the origin's
    // 100 ms idle close.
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
    // Both the interpreter and the requests module must be present, or the Python half of the test
    // is skipped without a message.
    return python && runProgram({*python, "-c", "import requests"}).exitCode == 0;
}

} // namespace

// The proxy must notice that a pooled upstream closed while idle and dial afresh, so each client
// gets both answers. Each client runs only if it is installed; with neither present, nothing is
// checked.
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
        // --wait=1 spaces the two downloads a second apart, long after the origin's close.
        // --no-config and the -e settings keep a local wgetrc from changing the proxy.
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
    // Three transfers share one client connection. The proxy reuses its upstream, the origin
    // swallows the second request and closes, and the proxy resends it once on a new connection,
    // so all three bodies arrive.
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
    // The 60 s first-reply limit cannot fire during the test, so only the client's departure can
    // end the exchange.
    EngineFixture proxy(directProfile(), nullptr, {},
                        [](EngineTuning &tuning) { tuning.firstReplyTimeout = std::chrono::seconds(60); });
    {
        // Leaving this scope destroys the client socket while the proxy still waits for the stall
        // server's reply.
        BlockingSocket client(proxy.port());
        client.send("GET http://127.0.0.1:" + std::to_string(stall.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
        // The assertion stops the test if the proxy never reached the upstream, since the checks
        // below would then pass trivially.
        ASSERT_TRUE(eventually([&] { return stall.openConnections() == 1; }));
    }
    // The upstream connection and the engine's record of the client connection must both be gone
    // within three seconds of the client closing.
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
    // -w prints only the status code, so the output is exactly "502" when the proxy turns the
    // reset into a Bad Gateway.
    auto result = runCurl(
        {"-x", proxyUrl(proxy), "-w", "%{http_code}", "http://127.0.0.1:" + std::to_string(reset.port()) + "/"});
    EXPECT_EQ(result.output, "502") << result.errors;
    // The warning is recognized by the reset server's port number appearing in its text.
    EXPECT_TRUE(log.contains(std::to_string(reset.port()))) << "no warning for the reset";
}

// An origin that answers only after the first-reply limit (a long poll, a slow report, an upload answered at
// its end) is waited for on every path: the limit only reports, at info level for DIRECT. The limit is short
// here; the origin answers once that report is out.
TEST(FirstReplyTest, AnOriginAnsweringAfterTheLimitIsWaitedFor)
{
    if (!findBinary("curl"))
        GTEST_SKIP() << "curl is not installed";
    FixtureThread fixtures;
    // Info level is needed because the DIRECT report is logged at info, not as a warning.
    WarningLog log(tamsk::config::LogLevel::Info);
    EngineFixture proxy(directProfile(), nullptr, log.callbacks(),
                        [](EngineTuning &tuning) { tuning.firstReplyTimeout = std::chrono::milliseconds(200); });
    // This host:port is for curl's --socks5-hostname and names the same listening port as the HTTP
    // proxy.
    const auto socks = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string upload(4 * 1024 * 1024, 'u');
    TempDir directory;
    // The @ prefix makes curl's --data-binary read the 4 MiB body from this file.
    const auto uploadFile = "@" + directory.write("upload", upload).string();
    struct Case
    {
        std::vector<std::string> path;
        bool uploads;
    };
    // There are five paths: absolute-form, CONNECT through -p, and SOCKS5 with remote name
    // resolution, then the absolute-form and SOCKS5 paths again with an upload.
    const Case cases[] = {
        {{"-x", proxyUrl(proxy)}, false}, {{"-p", "-x", proxyUrl(proxy)}, false}, {{"--socks5-hostname", socks}, false},
        {{"-x", proxyUrl(proxy)}, true},  {{"--socks5-hostname", socks}, true},
    };
    // The log is shared by all cases, so each case waits for the report count to exceed the
    // reports seen so far, not for a first match.
    std::size_t reports = 0;
    for (const auto &c : cases) {
        // Each case gets a fresh held origin, so held() == 1 counts only this case's request.
        HeldOrigin origin(fixtures.io());
        auto arguments = c.path;
        if (c.uploads)
            arguments.insert(arguments.end(), {"--data-binary", uploadFile});
        arguments.push_back("http://127.0.0.1:" + std::to_string(origin.port()) + "/slow");
        // curl runs on another thread because it blocks until release below. The by-reference
        // captures stay valid because get() is called within this iteration.
        auto answer = std::async(std::launch::async, [&] { return runCurl(arguments); });
        const auto where = c.path.front() + (c.uploads ? " upload" : "");
        EXPECT_TRUE(eventually([&] {
            return origin.held() == 1 && log.count("via DIRECT: no reply within 0.2 s of the request") > reports;
        })) << where
            << "\n"
            << log.text();
        ++reports;
        origin.release();
        auto result = answer.get();
        EXPECT_EQ(result.exitCode, 0) << where << ": " << result.errors;
        // The expected output is the origin's reply: the upload's length, 4194304, or "0" when
        // nothing was posted.
        EXPECT_EQ(result.output, c.uploads ? std::to_string(upload.size()) : "0") << where;
    }
}

// A shadowsocks server that cannot read our requests (a wrong password) and says nothing: a warning names the
// line and its delay test fails, while the client's connection stays until one of its ends closes it.
TEST(FirstReplyTest, ALineWhoseServerNeverAnswersIsReportedAndItsConnectionsKept)
{
    FixtureThread fixtures;
    StallServer silent(fixtures.io());
    TcpEchoServer target(fixtures.io());
    // MATCH sends every connection to the shadowsocks line hk-ss, which points at the silent
    // server with a mismatched password.
    auto config = nlohmann::json::parse(R"({"rules": ["MATCH,hk-ss"]})");
    config["proxies"] = nlohmann::json::array({{{"name", "hk-ss"},
                                                {"type", "ss"},
                                                {"server", "127.0.0.1"},
                                                {"port", silent.port()},
                                                {"cipher", "aes-128-gcm"},
                                                {"password", "wrong"}}});
    WarningLog log;
    EngineFixture proxy(config, nullptr, log.callbacks(),
                        [](EngineTuning &tuning) { tuning.firstReplyTimeout = std::chrono::milliseconds(200); });
    const auto targetAddress = "127.0.0.1:" + std::to_string(target.port());
    const std::string request = "GET http://" + targetAddress + "/ HTTP/1.1\r\nHost: " + targetAddress + "\r\n\r\n";
    const std::string forms[] = {"absolute-form", "CONNECT", "SOCKS5"};
    std::size_t reports = 0;
    for (const auto &form : forms) {
        BlockingSocket client(proxy.port(), std::chrono::milliseconds(500));
        if (form == "CONNECT") {
            // The proxy must answer CONNECT with 200, and SOCKS5 with status 0, before the line's
            // server has said anything. The request sent below then travels inside the tunnel.
            ASSERT_EQ(httpConnect(client, targetAddress), 200);
        }
        if (form == "SOCKS5") {
            ASSERT_EQ(socks5Request(client, "127.0.0.1", target.port()), 0);
        }
        client.send(request);
        // One more report per form is expected, counted cumulatively as in the test above.
        EXPECT_TRUE(eventually([&] { return log.count("via hk-ss: no reply within 0.2 s") > reports; })) << form << "\n"
                                                                                                         << log.text();
        ++reports;
        EXPECT_TRUE(log.contains("(is the line's server answering?)")) << log.text();
        // The report does not end the exchange. The client stays open, and the engine keeps
        // exactly this one connection until the client closes.
        EXPECT_FALSE(client.closedByPeer()) << form;
        EXPECT_EQ(proxy.engine().connections().size(), 1u) << form;
        client.close();
        EXPECT_TRUE(eventually([&] { return proxy.engine().connections().empty(); })) << form;
    }
    // Against the silent server, a delay test with a one-second limit yields -1.
    EXPECT_EQ(delayOf(proxy.engine(), "hk-ss", "http://" + targetAddress + "/", std::chrono::milliseconds(1000)), -1);
}

// A proxy passes a request on to the host its URI names, under that name, and keeps to itself what concerns one
// connection only, in both directions (the protocol switch that needs some of it is the relay test's).
TEST(AbsoluteFormTest, TheUrisHostAndNoFieldOfOneConnectionReachTheOtherSide)
{
    FixtureThread fixtures;
    RecordingOrigin origin(fixtures.io());
    EngineFixture proxy(directProfile());
    const auto authority = "127.0.0.1:" + std::to_string(origin.port());
    // arriving lists substrings the origin's head must contain, and left lists those it must not.
    // A leading \r\n pins a field to the start of a line.
    struct Case
    {
        std::string what;
        std::string fields; // the request's, after its request line
        std::vector<std::string> arriving;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"a Host that differs from the URI's",
         "Host: other.example:8080\r\n",
         {"\r\nHost: " + authority + "\r\n"},
         {"other.example"}},
        {"no Host", "", {"\r\nHost: " + authority + "\r\n"}, {}},
        {"two Hosts",
         "Host: a.example\r\nHost: b.example\r\n",
         {"\r\nHost: " + authority + "\r\n"},
         {"a.example", "b.example"}},
        {"fields named in Connection",
         "Host: " + authority + "\r\nConnection: keep-alive, X-Hop\r\nX-Hop: secret\r\nX-End: kept\r\n",
         {"\r\nConnection: keep-alive\r\n", "\r\nX-End: kept\r\n"},
         {"X-Hop", "secret"}},
        {"hop-by-hop fields",
         "Host: " + authority +
             "\r\nKeep-Alive: timeout=5\r\nTE: trailers\r\nUpgrade: h2c\r\n"
             "Proxy-Connection: keep-alive\r\n",
         {"\r\nConnection: keep-alive\r\n"},
         {"Keep-Alive:", "TE:", "trailers", "Upgrade", "h2c", "Proxy-Connection"}},
        {"the Host named in Connection",
         "Host: " + authority + "\r\nConnection: Host, close\r\n",
         {"\r\nHost: " + authority + "\r\n", "\r\nConnection: close\r\n"},
         {}},
    };
    for (const auto &c : cases) {
        const auto before = origin.heads().size();
        BlockingSocket client(proxy.port());
        // The URI carries user:pw userinfo, which must not reach the origin. The final \r\n ends
        // the head after the case's fields.
        client.send("GET http://user:pw@" + authority + "/d HTTP/1.1\r\n" + c.fields + "\r\n");
        std::string answer;
        // Reading byte by byte until the body appears ensures the origin has received and recorded
        // the head by then.
        while (answer.find("hello") == std::string::npos)
            answer += client.receiveExactly(1);
        // Exactly one new head per case proves the request reached the origin once.
        ASSERT_EQ(origin.heads().size(), before + 1) << c.what;
        const auto head = origin.heads().back();
        // The proxy must rewrite the absolute URI to origin-form, leaving only the path /d.
        EXPECT_TRUE(head.starts_with("GET /d HTTP/1.1\r\n")) << c.what << ": " << head;
        EXPECT_EQ(head.find("user"), std::string::npos) << c.what << ": " << head;
        for (const auto &part : c.arriving)
            EXPECT_NE(head.find(part), std::string::npos) << c.what << ": " << part << " in " << head;
        for (const auto &part : c.left)
            EXPECT_EQ(head.find(part), std::string::npos) << c.what << ": " << part << " in " << head;
        // X-Open must survive, while X-Secret (named in Connection), Keep-Alive and the Connection
        // field itself must be gone from the answer.
        EXPECT_NE(answer.find("\r\nX-Open: 2\r\n"), std::string::npos) << c.what << ": " << answer;
        for (const auto *part : {"X-Secret", "Keep-Alive", "Connection:"})
            EXPECT_EQ(answer.find(part), std::string::npos) << c.what << ": " << part << " in " << answer;
    }
}

// An answer with both framings reaches the client without its Content-Length: the transfer coding governs (RFC 9112,
// 6.3), and the body is followed by it, so that the next answer on the connection comes whole.
TEST(AbsoluteFormTest, AnAnswerWithBothFramingsLosesItsContentLength)
{
    // This is a chunked body for "hello": one 5-byte chunk and the zero-size last chunk, 15 bytes
    // in all.
    const std::string body = "5\r\nhello\r\n0\r\n\r\n";
    // A client trusting Content-Length 3 would stop inside the chunk. One trusting Content-Length
    // 100 would wait past the body and swallow the next answer.
    for (const std::string fields : {"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n",
                                     "Content-Length: 100\r\nTransfer-Encoding: gzip, chunked\r\n"}) {
        SCOPED_TRACE(fields);
        FixtureThread fixtures;
        RecordingOrigin origin(fixtures.io(), "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + body);
        EngineFixture proxy(directProfile());
        BlockingSocket client(proxy.port());
        const auto request =
            "GET http://127.0.0.1:" + std::to_string(origin.port()) + "/d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Two rounds share one client connection, and the second answer arrives whole only if the
        // first was framed by its chunks.
        for (int round = 0; round < 2; ++round) {
            client.send(request);
            std::string answer;
            // The head's blank line followed directly by the exact body shows the chunked body
            // passes through unchanged.
            while (!answer.ends_with("\r\n\r\n" + body))
                answer += client.receiveExactly(1);
            EXPECT_EQ(answer.find("Content-Length"), std::string::npos) << answer;
            EXPECT_NE(answer.find("\r\nTransfer-Encoding: "), std::string::npos) << answer;
        }
        // Both requests of the variant must have reached the origin.
        EXPECT_EQ(origin.heads().size(), 2u);
    }
}
