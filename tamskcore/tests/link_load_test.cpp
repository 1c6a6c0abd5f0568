// An application that sends requests faster than it reads the replies, or goes away with requests
// still queued: the core's memory stays bounded, nothing is lost while the link lasts, and the core ends
// at once when it closes.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

using namespace tamsk::testing;

namespace {

// A profile with `count` proxies in one selector group: getProxies answers with all of them.
void setUpProfileWithProxies(CoreProcess &core, int count)
{
    std::string profile = "proxies:\n";
    for (int i = 0; i < count; ++i)
        profile += "  - {name: node-" + std::to_string(i) +
                   ", type: socks5, server: 127.0.0.1, port: " + std::to_string(1024 + i) + "}\n";
    profile += "proxy-groups:\n  - name: Main\n    type: select\n    proxies:\n";
    for (int i = 0; i < count; ++i)
        profile += "      - node-" + std::to_string(i) + "\n";
    profile += "rules:\n  - MATCH,Main\n";
    core.init();
    writeFile(core.home() / "config.yaml", profile);
    ASSERT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()), "");
}

void sendGetProxies(CoreProcess &core, int count)
{
    std::string requests;
    for (int i = 0; i < count; ++i)
        requests += R"({"method":"getProxies","data":null,"id":"getProxies#)" + std::to_string(i) + "\"}\n";
    core.sendRaw(requests);
}

std::uint64_t residentKiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6));
    }
    return 0;
}

std::size_t openDescriptors(int pid)
{
    std::error_code error;
    const std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

} // namespace

// The core answers until the replies nobody reads fill its backlog, then waits: it goes idle with its memory
// bounded, and stays so when more requests come (all 3000 replies would take several hundred MiB).
TEST(LinkLoad, RepliesThatNobodyReadsDoNotPileUp)
{
    CoreProcess core;
    setUpProfileWithProxies(core, 2000);
    const auto before = residentKiB(core.pid());
    const auto sent = std::chrono::steady_clock::now();
    sendGetProxies(core, 3000);
    ASSERT_TRUE(core.waitUntilIdle()) << "the core still works for nobody";
    const auto idleAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    const auto held = residentKiB(core.pid());
    sendGetProxies(core, 100);
    ASSERT_TRUE(core.waitUntilIdle()) << "the core still works for nobody";
    const auto late = residentKiB(core.pid());
    std::printf("3000 unread getProxies on 2000 proxies: resident %llu KiB before, %llu KiB once the core waits "
                "(after %lld ms), %llu KiB after 100 more; %zu descriptors\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(held),
                static_cast<long long>(idleAfter.count()), static_cast<unsigned long long>(late),
                openDescriptors(core.pid()));
    EXPECT_LT(held, before + 64 * 1024) << "the replies piled up in the core";
    EXPECT_LT(late, held + 16 * 1024) << "the core's memory still grows";
}

TEST(LinkLoad, HeldBackRequestsAreAllAnsweredInOrder)
{
    CoreProcess core;
    setUpProfileWithProxies(core, 200);
    sendGetProxies(core, 400); // several times the backlog the core lets wait
    ASSERT_TRUE(core.waitUntilIdle()) << "the core is not held back";
    for (int i = 0; i < 400; ++i) {
        const auto reply = core.nextMessage(30s);
        ASSERT_TRUE(reply) << "reply " << i;
        ASSERT_EQ((*reply)["id"], "getProxies#" + std::to_string(i));
        ASSERT_EQ((*reply)["code"], 0);
        ASSERT_EQ((*reply)["data"]["all"].size(), 206u); // the 200, Main, GLOBAL and the four built-ins
    }
}

TEST(LinkLoad, TheCoreEndsAtOnceWhenTheLinkClosesWithRequestsQueued)
{
    CoreProcess core;
    setUpProfileWithProxies(core, 2000);
    sendGetProxies(core, 3000);
    // Answering has begun; the rest of the 3000 are still queued.
    ASSERT_TRUE(core.nextMessage(30s));
    const auto closedAt = std::chrono::steady_clock::now();
    core.closeLink();
    const auto exitCode = core.waitExit(1s);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    std::printf("the core ended %lld ms after the link closed with 3000 requests queued\n",
                static_cast<long long>(took.count()));
    ASSERT_TRUE(exitCode) << "the core still works for nobody";
    EXPECT_EQ(*exitCode, 0);
}

TEST(LinkLoad, TheCoreEndsAtOnceWhenTheLinkClosesDuringALongParse)
{
    CoreProcess core;
    std::string profile = "proxies:\n";
    for (int i = 0; i < 60000; ++i)
        profile += "  - {name: node-" + std::to_string(i) + ", type: socks5, server: 127.0.0.1, port: 1080}\n";
    const auto path = core.home() / "large.yaml";
    writeFile(path, profile);
    core.sendRaw(Json{{"method", "validateConfig"}, {"data", path.string()}, {"id", "validateConfig#1"}}.dump() + "\n");
    // Into the parse, which takes some hundred milliseconds; the core tells nobody that it has begun.
    std::this_thread::sleep_for(100ms);
    const auto closedAt = std::chrono::steady_clock::now();
    core.closeLink();
    const auto exitCode = core.waitExit(1s);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    std::printf("the core ended %lld ms after the link closed during a parse\n", static_cast<long long>(took.count()));
    ASSERT_TRUE(exitCode) << "the core waited for a parse nobody needs";
}

TEST(LinkLoad, APingIsAnsweredWhileALongParseIsHandled)
{
    CoreProcess core;
    std::string profile = "proxies:\n";
    for (int i = 0; i < 60000; ++i)
        profile += "  - {name: node-" + std::to_string(i) + ", type: socks5, server: 127.0.0.1, port: 1080}\n";
    const auto path = core.home() / "large.yaml";
    writeFile(path, profile);
    core.sendRaw(Json{{"method", "validateConfig"}, {"data", path.string()}, {"id", "validateConfig#1"}}.dump() + "\n" +
                 Json{{"method", "ping"}, {"data", nullptr}, {"id", "ping"}}.dump() + "\n");
    const auto first = core.nextMessage(30s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (Json{{"method", "ping"}, {"data", true}, {"id", "ping"}, {"code", 0}}));
    const auto second = core.nextMessage(30s);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["id"], "validateConfig#1");
    EXPECT_EQ((*second)["data"], "");
}

// A large profile costs memory while it is parsed; the core hands it back once the load has been quiet for a
// moment, not only when the application asks with forceGc.
TEST(LinkLoad, MemoryOfALargeParseIsHandedBackAfterTheLoad)
{
    CoreProcess core;
    core.init();
    std::string profile = "proxies:\n";
    for (int i = 0; i < 40000; ++i)
        profile += "  - {name: node-" + std::to_string(i) +
                   ", type: ss, server: 127.0.0.1, port: 8388, cipher: " + "aes-128-gcm, password: \"pass-" +
                   std::to_string(i) + "\"}\n";
    const auto path = core.home() / "large.yaml";
    writeFile(path, profile);
    auto residentAfter = [&](std::string_view method, const Json &data) {
        const auto reply = core.request(method, data);
        EXPECT_EQ(reply["code"], 0) << method;
        return std::stoull(core.textRequest("getMemory"));
    };
    for (const auto &[method, data] : {std::pair<std::string_view, Json>{"validateConfig", path.string()},
                                       std::pair<std::string_view, Json>{"getConfig", path.string()}}) {
        const auto afterLoad = residentAfter(method, data);
        // The release shows as a drop of several MiB; watched for past the load's quiet moment, but not until the
        // parsed profile is forgotten (5 s). getMemory is no load: asking does not put the release off.
        const auto loadedAt = std::chrono::steady_clock::now();
        auto settled = std::stoull(core.textRequest("getMemory"));
        while (settled + (4u << 20) > afterLoad && std::chrono::steady_clock::now() - loadedAt < 4s) {
            std::this_thread::sleep_for(100ms);
            settled = std::stoull(core.textRequest("getMemory"));
        }
        const auto waited = static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loadedAt).count());
        const auto afterGc = residentAfter("forceGc", nullptr);
        std::printf("%s of a 40000-proxy profile: resident %llu KiB after the load, %llu KiB %lld ms "
                    "later, %llu KiB after forceGc\n",
                    std::string(method).c_str(), afterLoad / 1024, settled / 1024, waited, afterGc / 1024);
        EXPECT_LT(settled, afterGc + (8u << 20)) << method << ": freed memory held until forceGc";
    }
}
