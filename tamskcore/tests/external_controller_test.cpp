// The external controller of the real TamskCore: its REST API, its streams, and what it refuses.
#include "core_fixture.h"
#include "http_fixture.h"
#include "test_ports/free_loopback_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace tamsk::testing;

namespace {

// Result of one raw exchange. The status stays 0 when the connection fails or the reply is too
// short to hold a status line, and tests read 0 as "nothing listens on that port".
struct Answer
{
    int status = 0;
    // Status line and headers up to, but not including, the blank line. The whole reply when no
    // blank line is found.
    std::string head;
    Json body;
};

// One request on its own connection; extra header lines end in CR LF.
Answer call(std::uint16_t port, const std::string &method, const std::string &target, const std::string &headers = {},
            const std::string &body = {})
{
    // Each call opens its own connection. A failed connect returns the default Answer, so the
    // status is 0.
    RawClient client(port);
    if (!client.connected())
        return {};
    // Connection: close lets readAll collect the reply up to the controller's close.
    // Content-Length is always sent, 0 for no body. Any extra headers must end in CR LF, because
    // they are pasted straight before it.
    client.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nConnection: close\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
    const auto reply = client.readAll(15000);
    Answer answer;
    // "HTTP/1.1 200" is 12 characters, so anything shorter has no status code to read.
    if (reply.size() < 12)
        return answer;
    // The code sits after "HTTP/1.1 " at offsets 9 to 11: "HTTP/1.1 404 Not Found" gives 404.
    answer.status = std::stoi(reply.substr(9, 3));
    const auto end = reply.find("\r\n\r\n");
    answer.head = reply.substr(0, end);
    // Without a blank line there is no body, and the head is the whole reply.
    const auto text = end == std::string::npos ? std::string{} : reply.substr(end + 4);
    // An empty body gives a null Json. Parsing is called with its third argument false, so text
    // that isn't JSON doesn't throw here.
    answer.body = text.empty() ? Json() : Json::parse(text, nullptr, false);
    return answer;
}

// Clients without the secret that start a request and never finish it, each opened again as soon as the
// controller closes it, until the object goes.
class SlowClientFlood
{
public:
    // thread_ is declared after stop_ and started_, so both atomics are initialised before run
    // starts reading them on the new thread.
    SlowClientFlood(std::uint16_t port, int count) : thread_([this, port, count] { run(port, count); }) {}
    // run checks stop_ only between 2 ms rounds, so the destructor can wait up to one round, plus
    // any reconnects in it, before join returns.
    ~SlowClientFlood()
    {
        stop_ = true;
        thread_.join();
    }
    SlowClientFlood(const SlowClientFlood &) = delete;
    SlowClientFlood &operator=(const SlowClientFlood &) = delete;

    bool started() const
    {
        // Becomes true only after all count clients have connected and sent their partial request.
        return started_;
    }

private:
    // Each client sends a request line and Host but never the blank line, so its head never ends.
    void run(std::uint16_t port, int count)
    {
        auto open = [port] {
            auto client = std::make_unique<RawClient>(port);
            client->send("GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            return client;
        };
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < count; ++i)
            clients.push_back(open());
        started_ = true;
        // Any client that failed to connect or was closed by the controller is replaced with a
        // fresh one. This keeps count unfinished heads pending for the whole run.
        while (!stop_) {
            for (auto &client : clients)
                if (!client->connected() || client->closedByPeer(0))
                    client = open();
            std::this_thread::sleep_for(2ms);
        }
    }

    // Written by the test thread in the destructor and read by the flood thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::thread thread_;
};

// Each test gets a free loopback port and a started core. The scripted server is set up so that
// /sub serves a one-proxy list, /204 an empty 204 for checks and delays, and /ads two domain
// entries.
class ExternalController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picked before any load, because controller() builds its config line from this port.
        port = test_ports::freeLoopbackPort();
        core.init();
        server.answer("/sub", {200, "proxies: [{name: p1, type: socks5, server: 127.0.0.1, port: 9}]", {}});
        server.answer("/204", {204, "", {}});
        server.answer("/ads", {200, "payload: [ads.example, +.tracker.example]", {}});
    }

    // The caller's top-level lines come first, then a fixed set of proxies, providers, group and
    // rules whose providers download from the scripted server.
    void load(const std::string &top)
    {
        writeFile(core.home() / "config.yaml",
                  top +
                      "\nproxies:\n  - {name: a, type: socks5, server: 127.0.0.1, port: 9}\n"
                      "proxy-providers:\n  sub: {type: http, url: '" +
                      server.url("/sub") +
                      "', path: ./providers/sub.yaml,\n         health-check: {enable: true, interval: 0, url: '" +
                      server.url("/204") +
                      "'}}\n"
                      "rule-providers:\n  ads: {type: http, behavior: domain, url: '" +
                      server.url("/ads") +
                      "', path: ./providers/ads.yaml}\n"
                      "proxy-groups:\n  - {name: My Group, type: select, proxies: [DIRECT, a], use: [sub]}\n"
                      "rules: ['RULE-SET,ads,REJECT', 'MATCH,My Group']\n");
        // An empty reply from setupConfig means success. ASSERT_EQ in this helper returns only
        // from load, and the test goes on after a failure.
        ASSERT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()), "");
    }

    std::string controller() const
    {
        // Ends in a newline so that a following "secret: ..." or other key starts its own line.
        return "external-controller: 127.0.0.1:" + std::to_string(port) + "\n";
    }

    Answer authorized(const std::string &method, const std::string &target, const std::string &body = {})
    {
        // The token matches the "secret: s3cret" that most tests load.
        return call(port, method, target, "Authorization: Bearer s3cret\r\n", body);
    }

    std::uint16_t port = 0;
    // Declared before core, so it is destroyed after it: the core stops while the server it
    // downloads from is still there.
    ScriptedHttpServer server;
    CoreProcess core;
};

// A missing or wrong token gets 401 with a Bearer challenge. Near misses are all refused: a
// prefix, an extra character, another scheme, no scheme and an empty token.
TEST_F(ExternalController, TheSecretIsABearerToken)
{
    load(controller() + "secret: s3cret");
    EXPECT_EQ(call(port, "GET", "/version").status, 401);
    EXPECT_TRUE(contains(call(port, "GET", "/version").head, "WWW-Authenticate: Bearer"));
    for (const char *wrong : {"Bearer s3cre", "Bearer s3cret2", "Basic czNjcmV0", "s3cret", "Bearer "})
        EXPECT_EQ(call(port, "GET", "/version", std::string("Authorization: ") + wrong + "\r\n").status, 401) << wrong;
    const auto version = authorized("GET", "/version");
    EXPECT_EQ(version.status, 200);
    EXPECT_TRUE(version.body["version"].is_string());
    // The core's standard error is searched for the secret after it has been used.
    EXPECT_FALSE(contains(core.standardError(), "s3cret")) << "the secret is never logged";

    // The streams take the token from the header only: one in the address would end up in histories and logs.
    for (const char *stream : {"/traffic?token=s3cret", "/logs?token=s3cret", "/version?token=s3cret"})
        EXPECT_EQ(call(port, "GET", stream).status, 401) << stream;

    // Without a secret, no token is needed.
    load(controller());
    // Reloading without a secret opens the controller to any local caller.
    EXPECT_EQ(call(port, "GET", "/version").status, 200);
}

// A secret given through updateConfig applies to a controller loaded without one, and it survives
// closing and reopening the controller by later updates.
TEST_F(ExternalController, TheApplicationGivesTheSecretWithTheLiveSettings)
{
    load(controller());
    EXPECT_EQ(core.textRequest("updateConfig", Json{{"secret", "fresh-token"}}.dump()), "");
    EXPECT_EQ(call(port, "GET", "/version").status, 401) << "the open controller now asks for it";
    EXPECT_EQ(call(port, "GET", "/version", "Authorization: Bearer fresh-token\r\n").status, 200);

    // Closed and opened again by later updates, it keeps asking for the same token.
    EXPECT_EQ(core.textRequest("updateConfig", Json{{"external-controller", ""}}.dump()), "");
    EXPECT_EQ(
        core.textRequest("updateConfig", Json{{"external-controller", "127.0.0.1:" + std::to_string(port)}}.dump()),
        "");
    EXPECT_EQ(call(port, "GET", "/version").status, 401);
    // /configs answers with the token, but never shows the secret itself.
    const auto configs = call(port, "GET", "/configs", "Authorization: Bearer fresh-token\r\n");
    EXPECT_EQ(configs.status, 200);
    EXPECT_FALSE(configs.body.contains("secret"));
    // A non-string secret is refused with a reply that names the key.
    EXPECT_TRUE(contains(core.textRequest("updateConfig", Json{{"secret", Json::array()}}.dump()), "secret"));
    EXPECT_FALSE(contains(core.standardError(), "fresh-token")) << "the secret is never logged";
}

// Groups are read by URL-decoded name: %20 becomes a space, and an invalid escape such as %zz
// gives 400 rather than 404.
TEST_F(ExternalController, ProxiesGroupsAndDelays)
{
    load(controller() + "secret: s3cret");
    const auto all = authorized("GET", "/proxies");
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.body["proxies"]["My Group"]["type"], "Selector");
    EXPECT_EQ(authorized("GET", "/proxies/My%20Group").body["now"], "DIRECT");
    EXPECT_EQ(authorized("GET", "/proxies/nobody").status, 404);
    EXPECT_EQ(authorized("GET", "/proxies/bad%zz").status, 400);

    // A selection through PUT answers 204. It is checked through the core's own link, not only
    // through the REST API.
    EXPECT_EQ(authorized("PUT", "/proxies/My%20Group", R"({"name":"a"})").status, 204);
    EXPECT_EQ(core.request("getProxies")["data"]["proxies"]["My Group"]["now"], "a") << "the link sees the choice";
    // An unknown member and a body that isn't JSON are both client errors.
    EXPECT_EQ(authorized("PUT", "/proxies/My%20Group", R"({"name":"nobody"})").status, 400);
    EXPECT_EQ(authorized("PUT", "/proxies/My%20Group", "not json").status, 400);

    // A delay to the scripted /204 through DIRECT must measure more than 0.
    const auto direct = authorized("GET", "/proxies/DIRECT/delay?timeout=3000&url=" + server.url("/204"));
    EXPECT_EQ(direct.status, 200);
    EXPECT_GT(direct.body["delay"].get<int>(), 0);
    // Proxy a is expected to fail the check, which is reported as 504 rather than as an error in
    // the request.
    EXPECT_EQ(authorized("GET", "/proxies/a/delay?timeout=1000&url=" + server.url("/204")).status, 504);
    // A file URL is refused as a test target, and a timeout of 0 is refused too.
    EXPECT_EQ(authorized("GET", "/proxies/a/delay?url=file:///etc/passwd").status, 400);
    EXPECT_EQ(authorized("GET", "/proxies/a/delay?timeout=0").status, 400);
}

// Only some keys can be patched. allow-lan is refused, an unknown mode is refused, and 70000 is
// refused because it is above 65535.
TEST_F(ExternalController, ConfigsConnectionsAndProviders)
{
    load(controller() + "secret: s3cret\nmode: rule");
    EXPECT_EQ(authorized("GET", "/configs").body["mode"], "rule");
    EXPECT_FALSE(authorized("GET", "/configs").body.contains("secret"));
    EXPECT_EQ(authorized("PATCH", "/configs", R"({"mode":"global","log-level":"warning"})").status, 204);
    EXPECT_EQ(authorized("GET", "/configs").body["mode"], "global");
    EXPECT_EQ(authorized("GET", "/configs").body["log-level"], "warning");
    EXPECT_EQ(authorized("PATCH", "/configs", R"({"allow-lan":true})").status, 400) << "not changeable here";
    EXPECT_EQ(authorized("PATCH", "/configs", R"({"mode":"turbo"})").status, 400);
    EXPECT_EQ(authorized("PATCH", "/configs", R"({"mixed-port":70000})").status, 400);

    const auto connections = authorized("GET", "/connections");
    EXPECT_EQ(connections.status, 200);
    EXPECT_TRUE(connections.body["connections"].is_array());
    EXPECT_EQ(authorized("DELETE", "/connections").status, 204);
    // Closing all connections succeeds even with none open, but an unknown id is 404.
    EXPECT_EQ(authorized("DELETE", "/connections/no-such-id").status, 404);

    // Skips "loaded" events for other providers until the one for sub arrives. It stops early if
    // none comes within 10 s.
    for (auto loaded = core.waitEvent("loaded", 10s); loaded && (*loaded)["data"]["data"] != "sub";
         loaded = core.waitEvent("loaded", 10s))
        ;
    const auto providers = authorized("GET", "/providers/proxies");
    EXPECT_EQ(providers.body["providers"]["sub"]["count"], 1);
    EXPECT_EQ(authorized("PUT", "/providers/proxies/sub").status, 204);
    // Two downloads: the first at load, and the one forced by the PUT.
    EXPECT_EQ(server.requestsFor("/sub"), 2);
    // A body that isn't a list makes the update fail with 503 while the provider keeps its earlier
    // proxies.
    server.answer("/sub", {200, "not a list", {}});
    const auto failed = authorized("PUT", "/providers/proxies/sub");
    EXPECT_EQ(failed.status, 503);
    EXPECT_TRUE(contains(failed.body["message"].get<std::string>(), "keeping the last good list")) << failed.body;
    // Drops the events queued so far, so the wait below can only find a delay from this health
    // check.
    core.takeEvents();
    EXPECT_EQ(authorized("GET", "/providers/proxies/sub/healthcheck").status, 204);
    const auto checked = core.waitEvent("delay", 10s);
    ASSERT_TRUE(checked) << "a round of the provider's check";
    // p1 is the one proxy in the list served at /sub.
    EXPECT_EQ((*checked)["data"]["data"]["name"], "p1");
    server.answer("/ads", {200, "payload: [ads.example, +.tracker.example, more.example]", {}});
    EXPECT_EQ(authorized("PUT", "/providers/rules/ads").status, 204);
    // Three entries after the new payload, seen the same way through REST and through the core's
    // link.
    EXPECT_EQ(authorized("GET", "/providers/rules").body["providers"]["ads"]["count"], 3);
    EXPECT_EQ(Json::parse(core.textRequest("getExternalProvider", "ads"))["count"], 3) << "the link sees the same";
    EXPECT_EQ(authorized("GET", "/providers/rules/sub").status, 404) << "sub is a proxy provider";

    // A failed update is told to the log with its reason too, not only to the caller.
    core.request("startLog");
    // Consumes log events until one whose Payload contains part. Events read here are gone for
    // later calls, so each check sees only what followed the one before.
    const auto logged = [&](const std::string &part) {
        for (auto event = core.waitEvent("log", 10s); event; event = core.waitEvent("log", 10s))
            if (contains((*event)["data"]["data"].value("Payload", ""), part))
                return true;
        return false;
    };
    server.answer("/sub", {404, "gone", {}});
    EXPECT_EQ(authorized("PUT", "/providers/proxies/sub").status, 503);
    EXPECT_TRUE(logged("proxy provider \"sub\": cannot download it: HTTP status 404; keeping the last good list"));
    server.answer("/ads", {404, "gone", {}});
    EXPECT_EQ(authorized("PUT", "/providers/rules/ads").status, 503);
    EXPECT_TRUE(logged("[Provider] ads: the download answered HTTP status 404; keeping the 3 entries it had"));
    // The failed download left the count at the 3 entries it had before.
    EXPECT_EQ(authorized("GET", "/providers/rules").body["providers"]["ads"]["count"], 3);
    EXPECT_EQ(authorized("GET", "/providers/proxies/nothing").status, 404);
    // A known path with a method it doesn't take gets 405, not 404.
    EXPECT_EQ(authorized("POST", "/version").status, 405);
}

// The traffic stream answers with chunked encoding, one JSON object per "}\n". Both samples read
// show "up":0.
TEST_F(ExternalController, TrafficAndLogsStreamAsJsonLines)
{
    load(controller() + "secret: s3cret");
    RawClient traffic(port);
    traffic.send("GET /traffic HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer s3cret\r\n\r\n");
    const auto head = traffic.readUntil("\r\n\r\n");
    EXPECT_TRUE(contains(head, "200 OK")) << head;
    EXPECT_TRUE(contains(head, "chunked")) << head;
    for (int i = 0; i < 2; ++i) {
        auto chunk = traffic.readUntil("}\n");
        ASSERT_TRUE(contains(chunk, "\"up\":0")) << chunk;
    }

    RawClient logs(port);
    logs.send("GET /logs?level=info HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer s3cret\r\n\r\n");
    ASSERT_TRUE(contains(logs.readUntil("\r\n\r\n"), "200 OK"));
    // The mode change made through the core's link shows up as an info line on the logs stream.
    EXPECT_EQ(core.textRequest("updateConfig", Json{{"mode", "direct"}}.dump()), "");
    const auto line = logs.readUntil("}\n");
    EXPECT_TRUE(contains(line, R"({"type":"info","payload":"mode direct"})")) << line;
}

// Origins are matched on the exact host. A loopback name used as a prefix of another domain, or as
// userinfo before an @, is still refused.
TEST_F(ExternalController, PagesOfOtherSitesAndRebindingAreRefused)
{
    load(controller());
    const struct
    {
        std::string headers;
        int status;
    } cases[] = {
        {"Origin: https://evil.example\r\n", 403},
        {"Origin: null\r\n", 403},
        {"Origin: http://127.0.0.1.evil.example\r\n", 403},
        {"Origin: http://localhost@evil.example\r\n", 403},
        {"Origin: http://127.0.0.1:3000\r\n", 200},
        {"Origin: http://localhost\r\n", 200},
        {"Origin: http://[::1]:8080\r\n", 200},
        {"Sec-Fetch-Site: cross-site\r\n", 403}, // an image or script of another site's page
        {"Sec-Fetch-Site: none\r\n", 200},       // typed into the address bar
    };
    // Each case is sent on its own connection through call, with no secret loaded.
    for (const auto &c : cases)
        EXPECT_EQ(call(port, "GET", "/version", c.headers).status, c.status) << c.headers;
    // Two conflicting Origin headers make the request malformed, so it gets 400 rather than being
    // judged by either one.
    EXPECT_EQ(call(port, "GET", "/version", "Origin: http://127.0.0.1\r\nOrigin: https://evil.example\r\n").status,
              400);
    // An allowed origin is echoed back exactly, port included.
    EXPECT_TRUE(contains(call(port, "GET", "/version", "Origin: http://127.0.0.1:3000\r\n").head,
                         "Access-Control-Allow-Origin: http://127.0.0.1:3000"));

    // A site whose name was pointed at 127.0.0.1 sends its own name as Host, and no Origin on a GET.
    RawClient rebound(port);
    // No Origin is sent, only a foreign Host, and the test expects 403 for it.
    rebound.send("GET /configs HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_TRUE(contains(rebound.readAll(), "403 Forbidden"));
}

// A 10000-byte header line gets 431, and a 100000-byte body gets 413.
TEST_F(ExternalController, OversizedSlowAndFloodingClients)
{
    load(controller());
    EXPECT_EQ(call(port, "GET", "/version", "X-Pad: " + std::string(10000, 'a') + "\r\n").status, 431);
    EXPECT_EQ(call(port, "PATCH", "/configs", {}, std::string(100000, ' ')).status, 413);
    // A client that sends its whole request before it reads, as curl does, gets the answer that went out while it
    // was still sending: 10 MiB, its length told or not.
    const std::string body(10 << 20, ' ');
    // The chunk size is hex: a00000 is 10 × 16^5 = 10485760, exactly the 10 << 20 bytes of body.
    const std::string chunked = "a00000\r\n" + body + "\r\n0\r\n\r\n";
    for (const auto &[framing, bytes] : {std::pair{"Content-Length: " + std::to_string(body.size()), &body},
                                         std::pair{std::string("Transfer-Encoding: chunked"), &chunked}}) {
        RawClient large(port);
        // send is expected to push the whole 10 MiB even though the 413 may go out first, so the
        // controller must keep taking the bytes.
        EXPECT_TRUE(large.send("PATCH /configs HTTP/1.1\r\nHost: 127.0.0.1\r\n" + framing + "\r\n\r\n" + *bytes))
            << framing;
        EXPECT_TRUE(contains(large.readAll(), "HTTP/1.1 413")) << framing;
    }

    // A client that never finishes its request is cut off.
    RawClient slow(port);
    slow.send("GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // A request whose head never ends must be closed within the 13000 given to closedByPeer.
    EXPECT_TRUE(slow.closedByPeer(13000));

    // Connections that bring no request hold a few slots only: the oldest make room for a newcomer.
    std::vector<std::unique_ptr<RawClient>> idle;
    // 64 connections that send nothing. One more full request must still get 200, closing the
    // oldest idle one while the newest stays open.
    for (int i = 0; i < 64; ++i)
        idle.push_back(std::make_unique<RawClient>(port));
    EXPECT_EQ(call(port, "GET", "/version").status, 200);
    EXPECT_TRUE(idle.front()->closedByPeer(2000));
    EXPECT_FALSE(idle.back()->closedByPeer(0));
}

// 80 clients without the secret keep unfinished heads pending and reconnect as soon as they are
// dropped. Five authorised requests must still each get 200.
TEST_F(ExternalController, SlowClientsWithoutTheSecretNeverKeepAnAuthorisedOneOut)
{
    load(controller() + "secret: s3cret");
    SlowClientFlood flood(port, 80);
    // Waits until every flood client has sent its partial head before the checks begin.
    while (!flood.started())
        std::this_thread::sleep_for(10ms);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(authorized("GET", "/version").status, 200) << "request " << i;
}

// early connects but sends nothing. The 16 stalled clients each send a partial head, 20 ms apart,
// and the oldest stalled one is expected to be dropped while early is kept and still served.
TEST_F(ExternalController, ClientsThatStalledInTheirHeadGiveWayBeforeOnesNotHeardFromYet)
{
    load(controller() + "secret: s3cret");
    // A client that has connected and not sent yet (a browser's preconnect, or one its system has not run since the
    // connect) outlasts clients that started a request and stalled in it, older or newer.
    RawClient early(port);
    ASSERT_TRUE(early.connected());
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(std::make_unique<RawClient>(port));
        stalled.back()->send("GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        std::this_thread::sleep_for(20ms); // read by the controller before the next arrives
    }
    EXPECT_TRUE(stalled.front()->closedByPeer(2000));
    early.send("GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(contains(early.readAll(), "HTTP/1.1 200"));
}

// 64 keep-alive connections each get one authorised answer and then hold their slot. A 65th
// connection is closed, while the first held connection still answers a second request.
TEST_F(ExternalController, AuthorisedConnectionsKeepTheirSlots)
{
    load(controller() + "secret: s3cret");
    // Every slot held by a keep-alive connection that was let in: a newcomer is closed on arrival, the held ones
    // still answer.
    std::vector<std::unique_ptr<RawClient>> held;
    const std::string request = "GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n";
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        held.back()->send(request);
        // readUntil("}") stops at the end of the JSON body, so the connection stays open for
        // reuse.
        ASSERT_TRUE(contains(held.back()->readUntil("}"), "200 OK")) << i;
    }
    RawClient extra(port);
    EXPECT_TRUE(extra.closedByPeer(2000));
    held.front()->send(request);
    EXPECT_TRUE(contains(held.front()->readUntil("}"), "200 OK"));
}

TEST_F(ExternalController, OnlyLoopbackWithoutAllowLanAndFollowsUpdates)
{
    load("external-controller: 0.0.0.0:" + std::to_string(port) + "\n");
    EXPECT_EQ(call(port, "GET", "/version").status, 0) << "nothing listens";
    EXPECT_TRUE(contains(core.standardError(), "only a loopback address is allowed while allow-lan is off"))
        << core.standardError();
    // The rejected controller address doesn't make this unrelated update fail.
    EXPECT_EQ(core.textRequest("updateConfig", Json{{"mode", "global"}}.dump()), "")
        << "an update that does not touch the controller is not failed by it";

    EXPECT_EQ(
        core.textRequest("updateConfig", Json{{"external-controller", "127.0.0.1:" + std::to_string(port)}}.dump()),
        "");
    EXPECT_EQ(call(port, "GET", "/version").status, 200);
    // An empty address closes the controller, after which the port refuses connections.
    EXPECT_EQ(core.textRequest("updateConfig", Json{{"external-controller", ""}}.dump()), "");
    EXPECT_EQ(call(port, "GET", "/version").status, 0) << "closed";

    // A port another program holds is reported, and the same request tries again once it is free.
    auto holder = std::make_unique<ScriptedHttpServer>();
    // The port held by the scripted server is taken, so the request reports "in use".
    const auto taken = Json{{"external-controller", "127.0.0.1:" + std::to_string(holder->port())}}.dump();
    EXPECT_TRUE(contains(core.textRequest("updateConfig", taken), "in use"));
    // The second identical request still fails instead of being taken as already applied.
    EXPECT_TRUE(contains(core.textRequest("updateConfig", taken), "in use")) << "not reported as done the second time";
    const auto freed = holder->port();
    holder.reset();
    // Once holder is reset the port is free, and the same request succeeds and serves on it.
    EXPECT_EQ(core.textRequest("updateConfig", taken), "");
    EXPECT_EQ(call(freed, "GET", "/version").status, 200);
}

} // namespace
