// Proxy providers through the link: downloads through their "proxy", intervals, the last good list, health
// checks, and the figures the application lists.
#include "core_fixture.h"
#include "http_fixture.h"
#include "test_ports/free_loopback_port.h"

#include <gtest/gtest.h>

#include <set>

using namespace tamsk::testing;

namespace {

std::string proxyList(const std::vector<std::string> &names)
{
    std::string list = "proxies:\n";
    for (const auto &name : names)
        list += "  - {name: " + name + ", type: socks5, server: 127.0.0.1, port: 9}\n";
    return list;
}

class ProxyProviders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core.init();
    }

    // Loads a configuration whose group "G" takes the proxies of provider "sub", defined by `provider`.
    void load(const std::string &provider)
    {
        writeFile(core.home() / "config.yaml", "proxy-providers:\n  sub: " + provider +
                                                   "\nproxy-groups:\n  - {name: G, type: select, use: [sub]}\n"
                                                   "rules: ['MATCH,G']\n");
        // An empty reply from setupConfig means the configuration was accepted.
        ASSERT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()), "");
    }

    Json provider(const std::string &name)
    {
        const auto text = core.textRequest("getExternalProvider", name);
        // An unknown provider answers with empty text, which gives a null Json.
        return text.empty() ? Json() : Json::parse(text);
    }

    Json groupMembers()
    {
        return core.request("getProxies")["data"]["proxies"]["G"]["all"];
    }

    bool waitLoaded(std::string_view name)
    {
        // Waits for "loaded" events, up to 10 seconds each, skipping those for other providers.
        // Returns false once a wait times out.
        for (auto event = core.waitEvent("loaded", 10s); event; event = core.waitEvent("loaded", 10s))
            if ((*event)["data"]["data"] == name)
                return true;
        return false;
    }

    ScriptedHttpServer server;
    CoreProcess core;
};

TEST_F(ProxyProviders, AnHttpProviderIsDownloadedToItsPathAtStart)
{
    // The Subscription-Userinfo header is expected to come back as subscription-info, with its
    // keys capitalised.
    server.answer("/sub",
                  {200,
                   proxyList({"hk-1", "jp-1"}),
                   {{"Subscription-Userinfo", "upload=1024; download=2048; total=1073741824; expire=1767225600"}}});
    load("{type: http, url: '" + server.url("/sub") + "', path: ./providers/sub.yaml, interval: 3600}");
    ASSERT_TRUE(waitLoaded("sub"));

    EXPECT_EQ(groupMembers(), (Json{"hk-1", "jp-1"}));
    // The file on disk holds exactly the bytes that were downloaded.
    EXPECT_EQ(readFile(core.home() / "providers/sub.yaml"), proxyList({"hk-1", "jp-1"}));
    const auto described = provider("sub");
    EXPECT_EQ(described["vehicle-type"], "HTTP");
    EXPECT_EQ(described["count"], 2);
    EXPECT_EQ(described["subscription-info"],
              (Json{{"Upload", 1024}, {"Download", 2048}, {"Total", 1073741824}, {"Expire", 1767225600}}));
    EXPECT_NE(described["update-at"], "1970-01-01T00:00:00.000Z");

    // A fresh file is not downloaded again at the next start: its interval has not passed.
    load("{type: http, url: '" + server.url("/sub") + "', path: ./providers/sub.yaml, interval: 3600}");
    EXPECT_EQ(groupMembers(), (Json{"hk-1", "jp-1"}));
    // Still one request, because the second load read the saved file.
    EXPECT_EQ(server.requestsFor("/sub"), 1);
}

TEST_F(ProxyProviders, ADownloadThatIsNotAListKeepsTheLastGoodOne)
{
    server.answer("/sub", {200, proxyList({"hk-1", "jp-1"}), {}});
    load("{type: http, url: '" + server.url("/sub") + "', path: ./providers/sub.yaml}");
    ASSERT_TRUE(waitLoaded("sub"));

    // Each bad answer must produce a fault naming its reason, while leaving the group, the count
    // and the file as they were.
    const struct
    {
        ScriptedHttpServer::Answer answer;
        const char *says;
    } cases[] = {
        {{200, "<html>maintenance</html>", {}}, "not a usable proxy list"},
        {{200, "proxies: [{name: x, type: warp-drive}]", {}}, "its one entry is not a usable proxy"},
        {{200, "proxies: [unclosed", {}}, "not a usable proxy list"},
        {{500, "oops", {}}, "HTTP status 500"},
    };
    for (const auto &c : cases) {
        server.answer("/sub", c.answer);
        const auto fault = core.textRequest("updateExternalProvider", "sub");
        EXPECT_TRUE(contains(fault, c.says)) << fault;
        EXPECT_TRUE(contains(fault, "keeping the last good list of 2 proxies")) << fault;
        EXPECT_EQ(groupMembers(), (Json{"hk-1", "jp-1"}));
        EXPECT_EQ(provider("sub")["count"], 2);
        EXPECT_EQ(readFile(core.home() / "providers/sub.yaml"), proxyList({"hk-1", "jp-1"}));
    }

    // A usable list replaces the old one, and the update then reports no fault.
    server.answer("/sub", {200, proxyList({"sg-1"}), {}});
    EXPECT_EQ(core.textRequest("updateExternalProvider", "sub"), "");
    EXPECT_EQ(groupMembers(), (Json{"sg-1"}));
    EXPECT_TRUE(contains(core.textRequest("updateExternalProvider", "nothing"), "there is no proxy provider"));
}

// A download near the size bound that is no usable list costs memory while it is read and parsed; the core hands
// it back once the update has failed, not only when the application asks with forceGc.
TEST_F(ProxyProviders, MemoryOfAFailedDownloadIsHandedBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator, not the C library's, serves the core here";
#endif
    server.answer("/sub", {200, proxyList({"hk-1"}), {}});
    load("{type: http, url: '" + server.url("/sub") + "', path: ./providers/sub.yaml}");
    ASSERT_TRUE(waitLoaded("sub"));
    // getMemory answers with resident bytes as decimal text.
    auto resident = [&] { return std::stoull(core.textRequest("getMemory")); };
    // Memory is handed back before the baseline is taken, so that earlier leftovers do not count.
    core.request("forceGc");
    const auto before = resident();

    // One block of text, then a list too large to parse.
    std::string junk(30u << 20, 'x');
    std::string entries = "proxies:\n";
    // Adds entries of an unsupported type until the text reaches 30 MiB. Each name takes the
    // current length, so every name differs.
    while (entries.size() < (30u << 20))
        entries += "  - {name: n" + std::to_string(entries.size()) + ", type: warp-drive}\n";
    for (const auto *body : {&junk, &entries}) {
        server.answer("/sub", {200, *body, {}});
        // What is measured is the memory afterwards; the parse takes seconds, and a loaded machine many more.
        const auto fault = core.textRequest("updateExternalProvider", "sub", 5min);
        EXPECT_TRUE(contains(fault, "not a usable proxy list")) << fault;
        const auto after = resident();
        std::printf("a failed 30 MiB download: resident %llu KiB before, %llu KiB after\n", before / 1024,
                    after / 1024);
        // Allows at most 8 MiB above the baseline after each failed update.
        EXPECT_LT(after, before + (8u << 20)) << "memory held after the failed download";
    }
}

TEST_F(ProxyProviders, DownloadsGoThroughTheProvidersProxy)
{
    server.answer("/sub", {200, proxyList({"hk-1"}), {}});
    // A REJECT proxy must refuse the download before any request reaches the server.
    load("{type: http, url: '" + server.url("/sub") + "', proxy: REJECT, path: ./providers/sub.yaml}");
    const auto fault = core.textRequest("updateExternalProvider", "sub");
    EXPECT_TRUE(contains(fault, "cannot download it")) << fault;
    EXPECT_EQ(server.requestsFor("/sub"), 0) << "REJECT refused the download";

    load("{type: http, url: '" + server.url("/sub") + "', proxy: DIRECT, path: ./providers/sub.yaml}");
    ASSERT_TRUE(waitLoaded("sub"));
    EXPECT_EQ(server.requestsFor("/sub"), 1);

    // Through a real proxy line: the core's own mixed port, where the download shows as a connection.
    const auto mixedPort = std::to_string(test_ports::freeLoopbackPort());
    // The proxy "self" is an HTTP proxy on the core's own mixed port. The download therefore
    // passes through the core's listener, and MATCH,DIRECT sends it straight on to the server.
    writeFile(core.home() / "config.yaml",
              "mixed-port: " + mixedPort + "\nproxies:\n  - {name: self, type: http, server: 127.0.0.1, port: " +
                  mixedPort + "}\nproxy-providers:\n  sub: {type: http, url: '" + server.url("/sub") +
                  "', proxy: self, path: ./providers/sub.yaml}\nrules: ['MATCH,DIRECT']\n");
    ASSERT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()), "");
    // The mixed port only accepts connections once the listener has started.
    ASSERT_EQ(core.request("startListener")["data"], true);
    core.request("startLog"); // connection records go out only while the event stream is on
    // Drops earlier events, so that the next "request" event is the download's.
    core.takeEvents();
    EXPECT_EQ(core.textRequest("updateExternalProvider", "sub"), "");
    const auto connection = core.waitEvent("request", 10s);
    ASSERT_TRUE(connection);
    // The connection's destination port must be the scripted server's port, and it is reported as
    // text.
    EXPECT_EQ((*connection)["data"]["data"]["metadata"]["destinationPort"], std::to_string(server.port()))
        << connection->dump();
}

TEST_F(ProxyProviders, ProvidersFollowTheirInterval)
{
    server.answer("/sub", {200, proxyList({"hk-1"}), {}});
    // With a 1-second interval, a second "loaded" shows a repeated download that picked up the new
    // answer.
    load("{type: http, url: '" + server.url("/sub") + "', path: ./providers/sub.yaml, interval: 1}");
    ASSERT_TRUE(waitLoaded("sub"));
    server.answer("/sub", {200, proxyList({"hk-1", "hk-2"}), {}});
    ASSERT_TRUE(waitLoaded("sub"));
    EXPECT_EQ(groupMembers(), (Json{"hk-1", "hk-2"}));
    EXPECT_GE(server.requestsFor("/sub"), 2);

    // A file provider with an interval is read again.
    writeFile(core.home() / "providers/local.yaml", proxyList({"a"}));
    load("{type: file, path: ./providers/local.yaml, interval: 1}");
    core.takeEvents(); // the "loaded" of the start
    writeFile(core.home() / "providers/local.yaml", proxyList({"a", "b", "c"}));
    // The file provider keeps the name "sub", so its reload is awaited under that name.
    ASSERT_TRUE(waitLoaded("sub"));
    EXPECT_EQ(provider("sub")["count"], 3);
    EXPECT_EQ(groupMembers(), (Json{"a", "b", "c"}));
    // 2.5 seconds spans more than two intervals with no "loaded", because the file has not
    // changed.
    EXPECT_FALSE(core.waitEvent("loaded", 2500ms)) << "an unchanged file is not taken again";
}

TEST_F(ProxyProviders, SelectionsSurviveANewList)
{
    server.answer("/sub", {200, proxyList({"hk-1", "jp-1"}), {}});
    load("{type: http, url: '" + server.url("/sub") + "', path: ./providers/sub.yaml}");
    ASSERT_TRUE(waitLoaded("sub"));
    // The selection of jp-1 must survive a provider update that adds sg-1.
    ASSERT_EQ(core.textRequest("changeProxy", Json{{"group-name", "G"}, {"proxy-name", "jp-1"}}.dump()), "");
    server.answer("/sub", {200, proxyList({"hk-1", "jp-1", "sg-1"}), {}});
    ASSERT_EQ(core.textRequest("updateExternalProvider", "sub"), "");
    EXPECT_EQ(core.request("getProxies")["data"]["proxies"]["G"]["now"], "jp-1");
}

TEST_F(ProxyProviders, HealthChecksTestTheProvidersProxies)
{
    writeFile(core.home() / "providers/local.yaml", proxyList({"a", "b"}));
    // With lazy off, the check runs right after loading, without waiting for the 600-second
    // interval.
    load("{type: file, path: ./providers/local.yaml, health-check: {enable: true, url: '" + server.url("/204") +
         "', interval: 600, lazy: false}}");
    std::set<std::string> tested;
    // One delay event is expected per proxy. A value of -1 marks a failed test, and the set of
    // names must hold both a and b.
    for (int i = 0; i < 2; ++i) {
        const auto event = core.waitEvent("delay", 10s);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["data"]["data"]["value"], -1) << "both point at a closed port";
        EXPECT_EQ((*event)["data"]["data"]["url"], server.url("/204"));
        tested.insert((*event)["data"]["data"]["name"].get<std::string>());
    }
    EXPECT_EQ(tested, (std::set<std::string>{"a", "b"}));
}

} // namespace
