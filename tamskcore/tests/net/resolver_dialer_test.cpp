/*
 * Tests name resolution and TCP dialing: literal addresses, hosts entries and the cache,
 * concurrent lookups, the order of address families, moving past refused addresses and dialing a
 * name through the resolver. Every coroutine under test runs to its end through runOn.
 * connectedPort turns a dial into the peer's port, or -1 when it fails, so a failed dial can be
 * compared like any other result.
 */
#include "net/io/host_resolver.h"
#include "net/outbound/tcp_dialer.h"

#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

template <typename T>
T runOn(asio::io_context &io, awaitable<T> task)
{
    auto future = asio::co_spawn(io, std::move(task), asio::use_future);
    // run() leaves the context stopped once it runs out of work, so without restart a second runOn
    // on the same context would return at once and future.get() would wait forever.
    io.restart();
    io.run();
    return future.get();
}

asio::ip::address ip(const char *text)
{
    return asio::ip::make_address(text);
}

// The port of the connected peer, or -1 when dialing failed.
int connectedPort(asio::io_context &io, awaitable<tcp::socket> dial)
{
    // Only system_error becomes -1; any other exception reaches the test through future.get() in
    // runOn.
    auto probe = [](awaitable<tcp::socket> dial) -> awaitable<int> {
        try {
            auto socket = co_await std::move(dial);
            co_return socket.remote_endpoint().port();
        } catch (const system_error &) {
            co_return -1;
        }
    };
    return runOn(io, probe(std::move(dial)));
}

} // namespace

TEST(HostResolver, AnswersLiteralsHostsEntriesAndCaches)
{
    HostResolverOptions options;
    options.hosts["origin.test"] = {"127.0.0.1", "127.0.0.2"};
    HostResolver resolver(options);
    asio::io_context io;
    EXPECT_EQ(runOn(io, resolver.resolve("10.9.8.7")), std::vector{ip("10.9.8.7")});
    // Lookups ignore case and a trailing dot: "ORIGIN.test." finds the entry for "origin.test",
    // and its two addresses come back in order.
    EXPECT_EQ(runOn(io, resolver.resolve("ORIGIN.test.")), (std::vector{ip("127.0.0.1"), ip("127.0.0.2")}));

    EXPECT_TRUE(resolver.cached("localhost").empty());
    auto local = runOn(io, resolver.resolve("localhost"));
    ASSERT_FALSE(local.empty());
    EXPECT_TRUE(local.front().is_loopback());
    EXPECT_TRUE(std::all_of(local.begin(), local.end(), [](const auto &a) { return a.is_v4(); })) << "IPv6 is off";
    EXPECT_EQ(resolver.cached("localhost"), local);
    resolver.clearCache();
    EXPECT_TRUE(resolver.cached("localhost").empty());
}

TEST(HostResolver, ConcurrentAsksShareOneAnswer)
{
    HostResolver resolver;
    asio::io_context io;
    std::vector<std::future<std::vector<asio::ip::address>>> answers;
    for (int i = 0; i < 20; ++i)
        answers.push_back(asio::co_spawn(io, resolver.resolve("localhost"), asio::use_future));
    io.run();
    for (auto &answer : answers)
        EXPECT_TRUE(answer.get().front().is_loopback());
}

TEST(TcpDialer, InterleavesAddressFamilies)
{
    auto ordered = interleaveFamilies({ip("::1"), ip("::2"), ip("::3"), ip("1.1.1.1"), ip("2.2.2.2")});
    // The families take turns, starting with IPv6; the leftover ::3 goes last once the IPv4
    // addresses run out.
    EXPECT_EQ(ordered, (std::vector{ip("::1"), ip("1.1.1.1"), ip("::2"), ip("2.2.2.2"), ip("::3")}));
}

TEST(TcpDialer, MovesOnFromRefusedAddresses)
{
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    std::uint16_t closed;
    {
        // The scratch acceptor only borrows a free port and is closed at the end of the block, so
        // a connect to that port is expected to be refused.
        asio::io_context scratch;
        tcp::acceptor probe(scratch, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closed = probe.local_endpoint().port();
    }
    for (bool concurrent : {true, false}) {
        DialOptions options;
        options.concurrent = concurrent;
        asio::io_context io;
        EXPECT_EQ(connectedPort(io, connectFirst({tcp::endpoint(ip("127.0.0.1"), closed),
                                                  tcp::endpoint(ip("127.0.0.1"), echo.port())},
                                                 options)),
                  echo.port());
        // With only the refused endpoint, the dial fails in both modes.
        EXPECT_EQ(connectedPort(io, connectFirst({tcp::endpoint(ip("127.0.0.1"), closed)}, options)), -1);
    }
}

TEST(TcpDialer, DialsNamesThroughTheResolver)
{
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    HostResolverOptions resolverOptions;
    resolverOptions.hosts["echo.test"] = {"127.0.0.1"};
    HostResolver resolver(resolverOptions);
    asio::io_context io;
    auto check = [&]() -> awaitable<bool> {
        const auto target = Destination::fromHost("echo.test", echo.port());
        const DialOptions options;
        auto socket = co_await dialTcp(resolver, target, options);
        tcp::no_delay noDelay;
        socket.get_option(noDelay);
        co_return socket.remote_endpoint().port() == echo.port() && noDelay.value();
    };
    EXPECT_TRUE(runOn(io, check()));
}
