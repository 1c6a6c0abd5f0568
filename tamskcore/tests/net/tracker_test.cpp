/*
 * Tests of the engine's connection tracker: connection records and their field order, traffic
 * totals, per-second rates, closing connections, and the format of connection ids. Each network
 * test runs fixture servers on a FixtureThread and an EngineFixture with an inline profile, then
 * drives the engine with a blocking SOCKS5 or CONNECT client. Results are polled with eventually()
 * because the engine updates its records on its own threads.
 */
#include "support/engine_fixture.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <set>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

// Connection records and traffic counters carry exactly the payload bytes that moved.
TEST(Tracker, RecordsConnectionsAndCountsTheirBytes)
{
    FixtureThread fixtures;
    constexpr std::size_t down = 150000;
    // The sink sends 150000 bytes first, so the download count is known exactly.
    TcpSinkServer sink(fixtures.io(), down);
    std::vector<nlohmann::ordered_json> opened;
    std::mutex openedMutex;
    EngineCallbacks callbacks;
    // The callback can run on an engine thread, so the vector is guarded by the mutex.
    callbacks.connectionOpened = [&](std::shared_ptr<const TrackedConnection> connection) {
        std::lock_guard lock(openedMutex);
        opened.push_back(connection->toJson());
    };
    // Through the hosts entry, only sink.test goes DIRECT and every other destination is rejected.
    EngineFixture proxy(
        nlohmann::json::parse(
            R"({"hosts": {"sink.test": "127.0.0.1"}, "rules": ["DOMAIN-SUFFIX,sink.test,DIRECT", "MATCH,REJECT"]})"),
        nullptr, callbacks);
    // Counters start from zero, so the totals checked below are exactly this test's payload.
    proxy.engine().resetTraffic();

    BlockingSocket client(proxy.port());
    ASSERT_EQ(socks5Request(client, "sink.test", sink.port()), 0);
    constexpr std::size_t up = 250000;
    client.send(std::string(up, 'u'));
    EXPECT_EQ(client.receiveExactly(down).size(), down);
    // The upload count is checked only once the sink has read every byte.
    ASSERT_TRUE(eventually([&] { return sink.received() == up; }));

    nlohmann::ordered_json record;
    // Polls until exactly one record shows both exact counts. `record` keeps the last list read,
    // so a failure prints what was seen.
    ASSERT_TRUE(eventually([&] {
        auto list = proxy.engine().connections();
        if (list.size() != 1)
            return false;
        record = list[0];
        return record["upload"] == up && record["download"] == down;
    })) << record.dump();
    EXPECT_EQ(record["chains"], nlohmann::json::parse(R"(["DIRECT"])"));
    EXPECT_EQ(record["rule"], "DOMAIN-SUFFIX");
    EXPECT_EQ(record["rulePayload"], "sink.test");
    EXPECT_EQ(record["metadata"]["host"], "sink.test");
    EXPECT_EQ(record["metadata"]["network"], "tcp");
    EXPECT_EQ(record["metadata"]["destinationPort"], std::to_string(sink.port()));
    EXPECT_EQ(record["metadata"]["sourceIP"], "127.0.0.1");
    EXPECT_EQ(record["metadata"]["remoteDestination"], "127.0.0.1:" + std::to_string(sink.port()));
    // A 36-character id has the uuid shape that the last test checks in detail.
    EXPECT_EQ(record["id"].get<std::string>().size(), 36u);
    EXPECT_TRUE(record["start"].get<std::string>().ends_with("Z"));
    // The application reads the fields in this order.
    auto keys = [](const nlohmann::ordered_json &object) {
        std::vector<std::string> names;
        for (const auto &[key, value] : object.items())
            names.push_back(key);
        return names;
    };
    const std::vector<std::string> recordKeys{"id",     "upload", "download",    "start",         "metadata",
                                              "chains", "rule",   "rulePayload", "downloadSpeed", "uploadSpeed"};
    EXPECT_EQ(keys(record), recordKeys);
    EXPECT_EQ(keys(record["metadata"]),
              (std::vector<std::string>{"uid", "network", "sourceIP", "sourcePort", "destinationIP", "destinationPort",
                                        "host", "dnsMode", "process", "processPath", "remoteDestination", "sourceGeoIP",
                                        "destinationGeoIP", "destinationIPASN", "sourceIPASN", "specialRules",
                                        "specialProxy"}));
    {
        std::lock_guard lock(openedMutex);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0]["id"], record["id"]);
        // The record passed at open time has the first eight keys, the full list minus the last
        // two.
        EXPECT_EQ(keys(opened[0]), std::vector<std::string>(recordKeys.begin(), recordKeys.end() - 2))
            << "no speeds when opened";
    }

    auto total = proxy.engine().totalTraffic(false);
    EXPECT_EQ(total["up"], up);
    EXPECT_EQ(total["down"], down);
    EXPECT_EQ(proxy.engine().totalTraffic(true)["up"], 0) << "DIRECT is left out of the proxy statistics";
    // Once the transfer stops, the per-second rate must fall back to zero within five seconds.
    ASSERT_TRUE(eventually(
        [&] {
            auto rate = proxy.engine().traffic(false);
            return rate["up"] == 0 && rate["down"] == 0;
        },
        std::chrono::seconds(5)));

    // Closing the client has to remove its record, and resetTraffic then zeroes the totals.
    client.close();
    ASSERT_TRUE(eventually([&] { return proxy.engine().connections().empty(); }));
    proxy.engine().resetTraffic();
    EXPECT_EQ(proxy.engine().totalTraffic(false)["up"], 0);
}

TEST(Tracker, PerSecondRateFollowsTheTraffic)
{
    FixtureThread fixtures;
    TcpSinkServer sink(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    BlockingSocket client(proxy.port());
    ASSERT_EQ(socks5Request(client, "127.0.0.1", sink.port()), 0);
    // The writer sends 64 KiB every 20 ms, so the rate is above zero whenever it is sampled.
    std::atomic<bool> sending{true};
    std::thread writer([&] {
        while (sending) {
            client.send(std::string(64 * 1024, 'r'));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(eventually([&] { return proxy.engine().traffic(false)["up"].get<std::uint64_t>() > 0; }));
    EXPECT_TRUE(eventually([&] {
        auto list = proxy.engine().connections();
        return list.size() == 1 && list[0].contains("uploadSpeed") && list[0]["uploadSpeed"].get<std::uint64_t>() > 0;
    }));
    // The flag is cleared before join, so the writer leaves its loop after its current send.
    sending = false;
    writer.join();
}

TEST(Tracker, ClosesOneOrAllConnections)
{
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    std::vector<std::unique_ptr<BlockingSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<BlockingSocket>(proxy.port()));
        ASSERT_EQ(httpConnect(*clients.back(), "127.0.0.1:" + std::to_string(echo.port())), 200);
    }
    ASSERT_TRUE(eventually([&] { return proxy.engine().connections().size() == 3; }));
    auto first = proxy.engine().connections()[0]["id"].get<std::string>();
    // An unknown id returns false and leaves the two remaining connections alone.
    EXPECT_TRUE(proxy.engine().closeConnection(first));
    EXPECT_FALSE(proxy.engine().closeConnection("no-such-id"));
    ASSERT_TRUE(eventually([&] { return proxy.engine().connections().size() == 2; }));

    // closeConnections ends every tracked connection, so each client sees its peer close.
    proxy.engine().closeConnections();
    for (auto &client : clients)
        EXPECT_TRUE(client->closedByPeer());
    EXPECT_TRUE(eventually([&] { return proxy.engine().connections().empty(); }));
}

TEST(Tracker, ConnectionIdsAreDistinctUuidShapedTexts)
{
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const auto id = connectionId();
        ASSERT_EQ(id.size(), 36u) << id;
        // The hyphens at positions 8, 13, 18 and 23 give the 8-4-4-4-12 layout, and the next check
        // allows only lower-case hex digits.
        for (std::size_t at : {8u, 13u, 18u, 23u})
            EXPECT_EQ(id[at], '-') << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        ids.insert(id);
    }
    // All 1000 ids must be distinct for the set to reach 1000 entries.
    EXPECT_EQ(ids.size(), 1000u);
}
