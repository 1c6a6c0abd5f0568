/*
 * Drives the engine's delay tests and group health checks against a local origin: a live line must
 * give a positive delay, and each failing case must give -1. Each test starts a FixtureThread for
 * its servers and an EngineFixture for the engine. delayOf wraps the engine's delay test, while
 * one test calls testDelay directly as a coroutine on an io_context of its own to see which
 * executor it completes on.
 */
#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"

#include <gtest/gtest.h>

#include <future>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// Binds an acceptor to an ephemeral loopback port and returns that port; the acceptor and its
// io_context are destroyed on return, so nothing listens there and a connection to it is refused.
std::uint16_t closedPort()
{
    asio::io_context scratch;
    return tcp::acceptor(scratch, tcp::endpoint(asio::ip::address_v4::loopback(), 0)).local_endpoint().port();
}

} // namespace

TEST(DelayTest, MeasuresALiveLineAndFailsADeadOne)
{
    FixtureThread fixtures;
    OriginServer origin(fixtures.io());
    StallServer stall(fixtures.io());
    auto groups = std::make_shared<MapChainResolver>();
    groups->set("Auto", {"DIRECT"});
    groups->set("Dead", {"REJECT"});
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"), groups);
    auto url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/204";

    EXPECT_GT(delayOf(proxy.engine(), "DIRECT", url), 0);
    EXPECT_GT(delayOf(proxy.engine(), "Auto", url), 0) << "a group is tested through its current choice";
    EXPECT_EQ(delayOf(proxy.engine(), "Dead", url), -1);
    EXPECT_EQ(delayOf(proxy.engine(), "NoSuchProxy", url), -1);
    EXPECT_EQ(delayOf(proxy.engine(), "DIRECT", "http://127.0.0.1:" + std::to_string(closedPort()) + "/"), -1);
    EXPECT_EQ(delayOf(proxy.engine(), "DIRECT", "not a url"), -1);

    // The stall server accepts but never answers, so only the 400 ms time-out can end this test;
    // the 4 s bound below shows that it did.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(delayOf(proxy.engine(), "DIRECT", "http://127.0.0.1:" + std::to_string(stall.port()) + "/",
                      std::chrono::milliseconds(400)),
              -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "the time-out ends a stalled test";
}

TEST(DelayTest, UnifiedDelayMeasuresASecondRequestOnTheSameConnection)
{
    FixtureThread fixtures;
    OriginServer origin(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({"unified-delay": true, "rules": ["MATCH,DIRECT"]})"));
    EXPECT_GT(delayOf(proxy.engine(), "DIRECT", "http://127.0.0.1:" + std::to_string(origin.port()) + "/bytes/100"), 0);
    // Two requests reach the origin on one connection: with unified-delay the connection is opened
    // by a first request and reused by the second.
    auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
}

TEST(DelayTest, CompletesOnTheCallersExecutor)
{
    FixtureThread fixtures;
    OriginServer origin(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    asio::io_context caller;
    auto result = asio::co_spawn(
        caller,
        [&]() -> awaitable<std::pair<int, bool>> {
            const std::string name = "DIRECT";
            const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/";
            auto delay = co_await proxy.engine().testDelay(name, url, std::chrono::milliseconds(5000));
            // Checked after the co_await, so it shows which executor resumed the coroutine;
            // caller.run() below is what drives it to the end.
            co_return std::pair{delay, caller.get_executor().running_in_this_thread()};
        },
        asio::use_future);
    caller.run();
    auto [delay, onCaller] = result.get();
    EXPECT_GT(delay, 0);
    EXPECT_TRUE(onCaller);
}

TEST(HealthChecks, TestEveryMemberAtTheInterval)
{
    // Declared before the engine, so that they outlive every callback it may still make.
    std::mutex mutex;
    std::map<std::string, std::vector<int>> results;
    std::atomic<int> rounds{0};
    FixtureThread fixtures;
    OriginServer origin(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    HealthCheckGroup group;
    group.name = "Auto";
    group.proxies = {"DIRECT", "REJECT"};
    group.url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/204";
    group.interval = std::chrono::seconds(1);
    group.timeout = std::chrono::milliseconds(2000);
    proxy.engine().setHealthChecks(
        {group},
        [&](const std::string &groupName, const std::string &member, int delay) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(groupName, "Auto");
            results[member].push_back(delay);
        },
        [&](const std::string &) { ++rounds; });
    // With a 1 s interval two rounds take about 2 s; the 10 s bound leaves room on a loaded
    // machine.
    ASSERT_TRUE(eventually([&] { return rounds >= 2; }, std::chrono::seconds(10)));
    // The checks are cleared before results are read; the lock still guards against a callback
    // that may be running at that moment.
    proxy.engine().setHealthChecks({}, {});
    std::lock_guard lock(mutex);
    ASSERT_GE(results["DIRECT"].size(), 2u);
    EXPECT_GT(results["DIRECT"].front(), 0);
    EXPECT_EQ(results["REJECT"].front(), -1);
}
