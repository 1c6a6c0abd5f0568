#include "net/dns/udp_query_ports.h"
#include "net/io/net_error.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <set>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A nameserver the test drives by hand: it takes queries and sends what the test says, when it says.
class HandNameserver
{
public:
    HandNameserver() : socket_(io_, udp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

    udp::endpoint endpoint() const
    {
        return socket_.local_endpoint();
    }

    struct Received
    {
        dns::Query query;
        udp::endpoint from;
    };
    Received receive()
    {
        std::array<std::uint8_t, 2048> buffer;
        udp::endpoint from;
        const auto size = socket_.receive_from(asio::buffer(buffer), from);
        auto parsed = dns::parseQuery(std::span(buffer.data(), size));
        EXPECT_EQ(parsed.status, dns::ParsedQuery::Status::query);
        return {parsed.query, from};
    }

    // The reply to `query` giving `address`.
    static Bytes answer(const dns::Query &query, const std::string &address)
    {
        const std::array<asio::ip::address, 1> addresses{asio::ip::make_address(address)};
        return dns::encodeReply(query, dns::Rcode::noError, addresses, 60, dns::ednsUdpLimit);
    }

    void send(const Bytes &datagram, const udp::endpoint &to)
    {
        socket_.send_to(asio::buffer(datagram), to);
    }

private:
    asio::io_context io_;
    udp::socket socket_;
};

// The ports on a thread of their own, as in the core; exchanges run there.
class UdpQueryPortsTest : public ::testing::Test
{
protected:
    // What one exchange ended with. A failure comes back as its code rather than as an exception through the
    // future: the exception object would be released on the fixture's thread by a reference count that
    // ThreadSanitizer cannot see (libstdc++'s), a false report.
    struct Outcome
    {
        std::optional<dns::Answer> answer;
        error_code error;
    };
    std::future<Outcome> ask(std::string name, Clock::duration within = 5s)
    {
        const auto deadline = Clock::now() + within;
        // The coroutine keeps the name the exchange refers to.
        return asio::co_spawn(
            thread_.io(),
            [ports = ports_, name = std::move(name), deadline]() -> awaitable<Outcome> {
                Outcome outcome;
                try {
                    outcome.answer = co_await ports->exchange(name, dns::typeA, deadline);
                } catch (const system_error &e) {
                    outcome.error = e.code();
                }
                co_return outcome;
            },
            asio::use_future);
    }
    std::size_t openPorts()
    {
        return asio::co_spawn(
                   thread_.io(), [this]() -> awaitable<std::size_t> { co_return ports_->openPorts(); },
                   asio::use_future)
            .get();
    }
    static std::string addressOf(std::future<Outcome> &answer)
    {
        const auto outcome = answer.get();
        if (!outcome.answer)
            return "failed: " + outcome.error.message();
        const auto &records = outcome.answer->records;
        return records.size() == 1 ? records.front().address.to_string() : "no single record";
    }

    HandNameserver server_;
    FixtureThread thread_;
    std::shared_ptr<UdpQueryPorts> ports_ = std::make_shared<UdpQueryPorts>(thread_.io().get_executor(), server_.endpoint());
};

TEST_F(UdpQueryPortsTest, OnlyTheAnswerWithTheQuerysIdAndQuestionFromTheServerIsTaken)
{
    auto answer = ask("real.test");
    const auto [query, client] = server_.receive();

    auto otherId = query;
    otherId.id ^= 1;
    auto otherQuestion = query;
    otherQuestion.question.labels.front() = "fake";
    server_.send(HandNameserver::answer(otherId, "192.0.2.1"), client);
    server_.send(HandNameserver::answer(otherQuestion, "192.0.2.2"), client);
    server_.send(Bytes(4, 0), client); // too short for a header
    {
        // Right ID and question, but from another port of the same address.
        HandNameserver impostor;
        impostor.send(HandNameserver::answer(query, "192.0.2.3"), client);
    }
    // Datagrams arrive in order: had a false one been taken, its address would be the answer.
    server_.send(HandNameserver::answer(query, "192.0.2.77"), client);
    EXPECT_EQ(addressOf(answer), "192.0.2.77");
}

TEST_F(UdpQueryPortsTest, ConcurrentQueriesGetTheirOwnAnswersWithDistinctIdsPerSocketAndFreshSockets)
{
    // More queries than one socket takes, answered in reverse order.
    constexpr int count = int(UdpQueryPorts::queriesPerPort) + 8;
    std::vector<std::future<Outcome>> answers;
    for (int i = 0; i < count; ++i)
        answers.push_back(ask("n" + std::to_string(i) + ".test"));
    std::vector<HandNameserver::Received> received;
    std::map<udp::endpoint, std::set<std::uint16_t>> idsBySocket;
    for (int i = 0; i < count; ++i) {
        received.push_back(server_.receive());
        idsBySocket[received.back().from].insert(received.back().query.id);
    }
    EXPECT_EQ(idsBySocket.size(), 2u) << "a fresh source port after " << UdpQueryPorts::queriesPerPort << " queries";
    for (const auto &[socket, ids] : idsBySocket)
        EXPECT_LE(ids.size(), UdpQueryPorts::queriesPerPort);
    std::size_t distinct = 0;
    for (const auto &[socket, ids] : idsBySocket)
        distinct += ids.size();
    EXPECT_EQ(distinct, std::size_t(count)) << "no two queries waiting on one socket share an ID";

    for (auto it = received.rbegin(); it != received.rend(); ++it) {
        const auto name = *it->query.question.hostName();
        const auto index = std::stoi(name.substr(1, name.find('.') - 1));
        server_.send(HandNameserver::answer(it->query, "10.0.0." + std::to_string(index)), it->from);
    }
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(addressOf(answers[std::size_t(i)]), "10.0.0." + std::to_string(i));
    EXPECT_EQ(openPorts(), 1u) << "the replaced socket closed after its last answer";
}

TEST_F(UdpQueryPortsTest, AServerThatStopsAnsweringTimesQueriesOutAndLateAnswersAreDropped)
{
    constexpr int count = int(UdpQueryPorts::queriesPerPort) + 1;
    std::vector<std::future<Outcome>> answers;
    for (int i = 0; i < count; ++i)
        answers.push_back(ask("silent" + std::to_string(i) + ".test", 200ms));
    std::vector<HandNameserver::Received> received;
    for (int i = 0; i < count; ++i)
        received.push_back(server_.receive());
    for (auto &answer : answers) {
        const auto outcome = answer.get();
        EXPECT_FALSE(outcome.answer) << "answered by a silent server";
        EXPECT_EQ(outcome.error, make_error_code(NetErrc::timedOut));
    }
    EXPECT_EQ(openPorts(), 1u) << "the replaced socket closed once its queries timed out";

    // The answers arrive late; a new query on the open socket takes only its own.
    auto fresh = ask("fresh.test");
    const auto [query, client] = server_.receive();
    server_.send(HandNameserver::answer(received.back().query, "192.0.2.9"), received.back().from);
    server_.send(HandNameserver::answer(query, "192.0.2.10"), client);
    EXPECT_EQ(addressOf(fresh), "192.0.2.10");
}

TEST_F(UdpQueryPortsTest, AServerPortWhereNothingListensFailsTheQueriesAsRefusedBeforeTheirDeadline)
{
    udp::endpoint closed;
    {
        asio::io_context io;
        udp::socket socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
        closed = socket.local_endpoint();
    }
    ports_ = std::make_shared<UdpQueryPorts>(thread_.io().get_executor(), closed);
    // A deadline far off: a time-out would mean the refusal went unnoticed.
    std::vector<std::future<Outcome>> answers;
    for (const auto *name : {"refused.test", "refused-too.test"})
        answers.push_back(ask(name, 10s));
    for (auto &answer : answers)
        EXPECT_EQ(answer.get().error, asio::error::connection_refused);
}

TEST_F(UdpQueryPortsTest, ClosingFailsTheWaitingQueries)
{
    auto answer = ask("waiting.test");
    server_.receive();
    asio::post(thread_.io(), [ports = ports_] { ports->close(); });
    const auto outcome = answer.get();
    EXPECT_FALSE(outcome.answer) << "answered after closing";
    EXPECT_EQ(outcome.error, asio::error::operation_aborted);
    EXPECT_EQ(openPorts(), 0u);
}

} // namespace
