/*
 * Tests the DNS resolver, its cache, the fake-IP pool and the engine's DNS listener against
 * dnsmasq and dnsdist daemons and against ScriptedNameserver, a UDP server that answers A
 * questions as each test scripts it. ResolverHarness builds each DnsResolver from a profile's dns
 * section with a shared HostResolver and collects the warnings it logs; its start and run spawn
 * the resolver's coroutines on a fixture thread and hand back or block on their futures. Tests
 * that need the whole engine use EngineFixture and ask its listener through askListener or a
 * hijacked query. A test skips when a daemon's binary is missing.
 */
#include "net/dns/dns_resolver.h"
#include "net/dns/fake_ip_pool.h"
#include "net/io/tls_stream.h"
#include "support/dns_servers.h"
#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <future>
#include <mutex>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Skips the test when the daemon's binary is missing, and otherwise fails it, printing the
// daemon's log, unless the server is usable; since ASSERT_TRUE returns from the enclosing
// function, it only fits test bodies that return void.
#define SKIP_WITHOUT(server, binary)                                                                                   \
    if (!server.daemon)                                                                                                \
        GTEST_SKIP() << binary " is not installed (scripts/install-deps.sh)";                                          \
    ASSERT_TRUE(server) << server.daemon->log()

// Runs coroutines of the resolver on a thread of their own.
class ResolverHarness
{
public:
    // The shared HostResolver is shut down in the body, before any member is destroyed; the
    // members then go in reverse order: system_, then the fixture thread, then the warning lines.
    ~ResolverHarness()
    {
        system_.shutdown();
    }

    // Forces enable on and, unless the caller set it, turns system hosts off, so answers come only
    // from the given servers and the profile's hosts. The dns object replaces the profile's dns
    // section, coreConfig turns the profile into the resolver's configuration, and timeout and
    // ipv6 go to the resolver as given.
    std::shared_ptr<DnsResolver> make(nlohmann::json dns, nlohmann::json profile = nlohmann::json::object(),
                                      Clock::duration timeout = 1s, bool ipv6 = false)
    {
        dns["enable"] = true;
        if (!dns.contains("use-system-hosts"))
            dns["use-system-hosts"] = false;
        profile["dns"] = dns;
        DnsResolverServices services;
        services.system = &system_;
        services.timeout = timeout;
        services.geoIp = geoIp;
        services.geoSite = geoSite;
        // Only messages that pass the Warning level are kept; they are written from the resolvers'
        // threads, hence the locked Lines.
        services.log = [this](tamsk::config::LogLevel level, const std::string &text) {
            if (tamsk::config::passes(level, tamsk::config::LogLevel::Warning))
                warnings_.write(text);
        };
        return std::make_shared<DnsResolver>(*coreConfig(profile), ipv6, services);
    }

    template <typename T>
    std::future<T> start(awaitable<T> operation)
    {
        // The coroutine runs on the fixture thread, not on the caller's; the future carries its
        // result or its exception.
        return asio::co_spawn(fixtures_.io(), std::move(operation), asio::use_future);
    }
    template <typename T>
    T run(awaitable<T> operation)
    {
        // Blocks the calling thread until the operation ends, and rethrows whatever it threw.
        return start(std::move(operation)).get();
    }
    // Returns once the coroutines started before have run up to their first wait.
    void settle()
    {
        // An empty handler posted to the fixture's io_context; waiting on its future blocks until
        // the io_context has reached and run it.
        asio::post(fixtures_.io(), asio::use_future).get();
    }

    // The A (or AAAA) addresses of one lookup as text; "error" when it fails, "nxdomain" for NXDOMAIN.
    std::vector<std::string> ask(DnsResolver &resolver, const std::string &name, std::uint16_t type = dns::typeA)
    {
        // Any exception from the lookup becomes "error"; an answer with no records and any rcode
        // but NXDOMAIN gives an empty list.
        try {
            auto answer = run(resolver.lookup(name, type));
            if (answer.rcode == dns::Rcode::nameError)
                return {"nxdomain"};
            std::vector<std::string> addresses;
            for (const auto &record : answer.records)
                addresses.push_back(record.address.to_string());
            return addresses;
        } catch (const std::exception &) {
            return {"error"};
        }
    }

    // The warnings of the resolvers made here that contain `part`.
    std::size_t warnings(const std::string &part) const
    {
        return warnings_.count(part);
    }

    GeoIpLookup geoIp;
    GeoSiteLookup geoSite;

private:
    // Written from the resolvers' threads.
    class Lines
    {
    public:
        void write(const std::string &line)
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        std::size_t count(const std::string &part) const
        {
            std::lock_guard lock(mutex_);
            // Counts the lines that contain part anywhere, so a prefix such as "[DNS] nameserver
            // x: " counts every warning about that server.
            return std::ranges::count_if(lines_,
                                         [&](const auto &line) { return line.find(part) != std::string::npos; });
        }

    private:
        // mutable so that the const count can lock it.
        mutable std::mutex mutex_;
        std::vector<std::string> lines_;
    };

    // Declared before fixtures_ and system_, so the warning lines outlive both the thread and the
    // host resolver whose callbacks may still write to them.
    Lines warnings_;
    FixtureThread fixtures_;
    HostResolver system_;
};

using Strings = std::vector<std::string>;

// A UDP nameserver of the test: answers every query for A with `address` after `delay`, preceded by the
// hostile datagrams the test asks for, or stays silent.
class ScriptedNameserver
{
public:
    // Each value names one malformed datagram, built by hostile from a good reply, which serve
    // sends ahead of the good one.
    enum class Bad
    {
        truncated,
        otherId,
        pointerLoop,
        oversized,
        otherQuestion,
    };

    // Binds to an ephemeral loopback port and starts serve on io at once; io has to be running for
    // any query to be answered.
    ScriptedNameserver(asio::io_context &io, std::vector<Bad> bad, Clock::duration delay = 0ms, bool silent = false)
        : socket_(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)), gate_(io), bad_(std::move(bad)),
          delay_(delay), silent_(silent)
    {
        asio::co_spawn(io, serve(), asio::detached);
    }
    ~ScriptedNameserver()
    {
        // Closing on the socket's executor makes the pending receive fail, so serve leaves its
        // loop; the destructor then blocks until serve has cleared running_, so no coroutine still
        // touches the members once they are destroyed.
        asio::post(socket_.get_executor(), [this] { socket_.close(); });
        running_.wait(true);
    }
    std::string address() const
    {
        // Only the port varies; the text has the form the nameserver lists of a profile take.
        return "127.0.0.1:" + std::to_string(socket_.local_endpoint().port());
    }
    int queries() const
    {
        // Counts every datagram received, including those a silent server drops and those waiting
        // behind hold.
        return queries_;
    }
    // Answers wait until release().
    void hold()
    {
        // Takes effect for the next query serve receives; a query already past the check is
        // answered normally.
        held_ = true;
    }
    void release()
    {
        // Runs on the socket's executor alongside serve, so held_ and the timer change between its
        // steps; cancelling the gate ends a wait that would otherwise never end.
        asio::post(socket_.get_executor(), [this] {
            held_ = false;
            gate_.cancel();
        });
    }

private:
    // Copies the header and question of query and appends one A record for address. The question's
    // end is found by walking its labels: for a.test, end goes 12, 14, 19, stops at the zero
    // there, and adding 5 gives 24. query.at throws on a query too short to hold a name.
    static Bytes reply(const Bytes &query, std::array<std::uint8_t, 4> address)
    {
        // The question ends 4 bytes after its name's final zero.
        std::size_t end = dns::headerSize;
        while (query.at(end) != 0)
            end += 1 + query[end];
        end += 5;
        Bytes out(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(end));
        // Flags 0x81 0x80 mark the message as a response to a recursive query with no error, and
        // the answer count becomes one; the authority count is kept from the query.
        out[2] = 0x81;
        out[3] = 0x80;
        out[6] = 0, out[7] = 1;
        out[10] = 0, out[11] = 0; // no OPT echoed
        Bytes record{0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        out.insert(out.end(), record.begin(), record.end());
        out.insert(out.end(), address.begin(), address.end());
        return out;
    }

    static Bytes hostile(Bad bad, const Bytes &query)
    {
        auto good = reply(query, {192, 0, 2, 66});
        switch (bad) {
        case Bad::truncated:
            // Cutting 3 bytes leaves the record's four-byte address incomplete.
            good.resize(good.size() - 3);
            break;
        case Bad::otherId:
            // Flipping the low bit of the second ID byte gives an ID the resolver did not send.
            good[1] ^= 1;
            break;
        case Bad::pointerLoop: {
            // The answer's name points at itself.
            const auto at = good.size() - 16;
            // The answer record is the reply's last 16 bytes, 12 fixed and 4 of address, so at is
            // where its name begins; writing 0xC0 with at's high bits, then at's low byte, turns
            // that name into a pointer to itself.
            good[at] = static_cast<std::uint8_t>(0xC0 | at >> 8);
            good[at + 1] = static_cast<std::uint8_t>(at);
            break;
        }
        case Bad::oversized:
            // Zero padding stretches the datagram to 4000 bytes while the counts in its header
            // stay the same.
            good.resize(4000, 0);
            break;
        case Bad::otherQuestion:
            good[dns::headerSize + 1] ^= 0x01; // another letter in the first label
            break;
        }
        return good;
    }

    // Handles one query at a time. Each query is counted, then dropped if silent, held at the gate
    // if held, delayed by delay_, and answered with the hostile datagrams in order followed by the
    // good one. A receive error, as after the destructor's close, ends the loop; the outcome of a
    // send is not checked.
    awaitable<void> serve()
    {
        running_ = true;
        std::array<std::uint8_t, 2048> buffer;
        for (;;) {
            udp::endpoint client;
            auto [ec, size] = co_await socket_.async_receive_from(asio::buffer(buffer), client, asTuple);
            if (ec)
                break;
            ++queries_;
            if (silent_)
                continue;
            if (held_) {
                // A timer set to Clock::time_point::max() only completes when release cancels it;
                // the wait's result is not looked at, so the cancellation just resumes serve.
                gate_.expires_at(Clock::time_point::max());
                co_await gate_.async_wait(asTuple);
            }
            Bytes query(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
            // The delay counts from receipt, after any hold; with 0 ms the timer completes at
            // once.
            asio::steady_timer wait(socket_.get_executor(), delay_);
            co_await wait.async_wait(asTuple);
            for (auto bad : bad_) {
                auto datagram = hostile(bad, query);
                co_await socket_.async_send_to(asio::buffer(datagram), client, asTuple);
            }
            auto good = reply(query, {192, 0, 2, 77});
            co_await socket_.async_send_to(asio::buffer(good), client, asTuple);
        }
        running_ = false;
        running_.notify_all();
    }

    udp::socket socket_;
    asio::steady_timer gate_;
    std::vector<Bad> bad_;
    Clock::duration delay_;
    bool silent_;
    std::atomic<int> queries_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> held_{false};
};

// The records most tests share: the main server's view, and another server's view of the same names.
std::vector<std::string> mainRecords()
{
    std::vector<std::string> records{"--address=/alpha.test/192.0.2.1", "--host-record=beta.test,192.0.2.2",
                                     "--address=/local.test/127.0.0.5", "--address=/odd.test/240.0.0.1",
                                     "--address=/missing.test/",        "--address=/origin.test/127.0.0.1",
                                     "--address=/real.test/127.0.0.1",  "--host-record=six.test,192.0.2.6,2001:db8::6",
                                     "--address=/many.test/127.0.0.1"};
    // More addresses than a 1232-byte UDP answer holds: the reply comes truncated.
    for (int i = 1; i <= 100; ++i)
        records.push_back("--host-record=big.test,10.0.1." + std::to_string(i));
    return records;
}
std::vector<std::string> otherRecords()
{
    // Several of these names repeat mainRecords with other addresses, so the address in an answer
    // shows which server gave it.
    return {"--address=/alpha.test/198.51.100.1", "--address=/odd.test/198.51.100.2",
            "--address=/wild.test/198.51.100.3", "--address=/forced.test/198.51.100.4",
            "--address=/example.com/198.51.100.6"};
}

// Asks the DNS listener one A question; the answer's addresses.
Strings askListener(const udp::endpoint &server, const std::string &name)
{
    // Query ID 42 must match the reply; a reply that parseAnswer refuses comes back as
    // {"malformed"}, and the blocking receive has no time-out.
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    auto query = *dns::encodeQuery(42, name, dns::typeA);
    socket.send_to(asio::buffer(query), server);
    std::array<std::uint8_t, 2048> buffer;
    auto size = socket.receive(asio::buffer(buffer));
    auto answer = dns::parseAnswer(std::span(buffer.data(), size), 42, name, dns::typeA);
    if (!answer)
        return {"malformed"};
    Strings addresses;
    for (const auto &record : answer->records)
        addresses.push_back(record.address.to_string());
    return addresses;
}

// A DNS section handing out fake addresses from 198.18.0.1/16, its listener on a free loopback port, asking
// `server` for real addresses.
nlohmann::json fakeIpDns(const DnsServer &server)
{
    return {{"enable", true},
            {"listen", "127.0.0.1:0"},
            {"enhanced-mode", "fake-ip"},
            {"fake-ip-range", "198.18.0.1/16"},
            {"use-system-hosts", false},
            {"nameserver", {server.address()}}};
}

} // namespace

// Three spellings of the same server, bare, udp and tcp, must give the same answers; over UDP,
// big.test yields all 100 addresses only if the truncated reply sends the resolver on to TCP.
TEST(DnsUpstreams, PlainUdpAndTcpAnswerWithTheirTtlAndTruncatedAnswersMoveToTcp)
{
    TempDir directory;
    auto server = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(server, "dnsmasq");
    ResolverHarness harness;
    for (const auto &address :
         Strings{"127.0.0.1:" + std::to_string(server.port), server.address("udp"), server.address("tcp")}) {
        SCOPED_TRACE(address);
        auto resolver = harness.make({{"nameserver", {address}}});
        EXPECT_EQ(harness.ask(*resolver, "alpha.test"), Strings{"192.0.2.1"});
        EXPECT_EQ(harness.ask(*resolver, "www.alpha.test"), Strings{"192.0.2.1"});
        EXPECT_EQ(harness.ask(*resolver, "missing.test"), Strings{"nxdomain"});
        auto answer = harness.run(resolver->lookup("beta.test", dns::typeA));
        ASSERT_EQ(answer.records.size(), 1u);
        // A TTL above 250 and at most 300 seconds shows that the server's TTL came through,
        // counted down by at most a few seconds.
        EXPECT_GT(answer.records[0].ttl, 250u);
        EXPECT_LE(answer.records[0].ttl, 300u);
        EXPECT_EQ(harness.ask(*resolver, "big.test").size(), 100u);
        // resolve returns addresses rather than an Answer; its first one is beta.test's single A
        // record.
        EXPECT_EQ(harness.run(resolver->resolve("beta.test")).front().to_string(), "192.0.2.2");
    }
}

TEST(DnsUpstreams, EncryptedUpstreamsAnswerThroughTlsAndHttps)
{
    TempDir directory;
    auto backend = startDnsmasq(directory, "backend", mainRecords());
    SKIP_WITHOUT(backend, "dnsmasq");
    auto certificate = TestCertificate::generate();
    auto front = startDnsdist(directory, "front", backend.port, certificate);
    SKIP_WITHOUT(front, "dnsdist");
    ResolverHarness harness;
    {
        // Not yet trusted: the certificate check fails and nothing is answered.
        auto resolver = harness.make({{"nameserver", {front.address("tls")}}});
        // Until the generated certificate is added as a trust anchor, the TLS handshake fails and
        // the harness reports "error".
        EXPECT_EQ(harness.ask(*resolver, "alpha.test"), Strings{"error"});
    }
    // The certificate is written to a file and added as a trust anchor before the resolvers below
    // are made.
    ASSERT_TRUE(addTrustAnchors(directory.write("trusted.pem", certificate.certificatePem).string()));
    for (const auto &address : Strings{front.address("tls"), front.address("https"),
                                       "https://localhost:" + std::to_string(front.httpsPort) + "/dns-query",
                                       "tls://localhost:" + std::to_string(front.tlsPort)}) {
        SCOPED_TRACE(address);
        // Names of nameservers are resolved through the bootstrap servers.
        auto resolver = harness.make({{"nameserver", {address}}, {"default-nameserver", {backend.address()}}},
                                     {{"hosts", {{"localhost", "127.0.0.1"}}}});
        EXPECT_EQ(harness.ask(*resolver, "alpha.test"), Strings{"192.0.2.1"});
        EXPECT_EQ(harness.ask(*resolver, "beta.test"), Strings{"192.0.2.2"}) << "a second query (kept connection)";
        EXPECT_EQ(harness.ask(*resolver, "missing.test"), Strings{"nxdomain"});
        // All 100 addresses come back over both encrypted transports, which run over TCP and so
        // have no UDP size limit to truncate them.
        EXPECT_EQ(harness.ask(*resolver, "big.test").size(), 100u);
    }
}

// The client of a nameserver whose certificate does not verify gets only SERVFAIL: the log names the server and
// the reason, once however many queries fail the same way.
TEST(DnsUpstreams, ACertificateThatDoesNotVerifyIsAWarningOncePerNameserver)
{
    TempDir directory;
    auto backend = startDnsmasq(directory, "backend", mainRecords());
    SKIP_WITHOUT(backend, "dnsmasq");
    // A fresh certificate, never added as a trust anchor, so every handshake with this front
    // fails.
    auto front = startDnsdist(directory, "front", backend.port, TestCertificate::generate());
    SKIP_WITHOUT(front, "dnsdist");
    ResolverHarness harness;
    const Strings nameservers{front.address("tls"), front.address("https")};
    for (const auto &address : nameservers) {
        SCOPED_TRACE(address);
        auto resolver = harness.make({{"nameserver", {address}}});
        // Three queries, alpha.test twice, all fail; the checks that follow show that one warning
        // was logged for the server and that it names the certificate as the cause.
        for (const auto *name : {"alpha.test", "beta.test", "alpha.test"})
            EXPECT_EQ(harness.ask(*resolver, name), Strings{"error"}) << name;
        EXPECT_EQ(harness.warnings("[DNS] nameserver " + address + ": "), 1u);
        EXPECT_EQ(harness.warnings("[DNS] nameserver " + address + ": certificate: "), 1u);
    }
}

TEST(DnsResolver, PolicyHostsAndProxyServerNameserversChooseTheServers)
{
    TempDir directory;
    auto main = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(main, "dnsmasq");
    auto other = startDnsmasq(directory, "other", otherRecords());
    SKIP_WITHOUT(other, "dnsmasq");
    ResolverHarness harness;
    // The main server answers by default. The nameserver policy sends +.alpha.test to the other
    // server over UDP and *.wild.test to it over TCP. The proxy-server settings apply only to the
    // servers of proxies: odd.test for p and alpha.test for q.
    auto resolver = harness.make(
        {{"nameserver", {main.address()}},
         {"nameserver-policy", {{"+.alpha.test", other.address()}, {"*.wild.test", other.address("tcp")}}},
         {"proxy-server-nameserver", {other.address()}},
         {"proxy-server-nameserver-policy", {{"+.alpha.test", main.address()}, {"+.local.test", other.address()}}}},
        {{"hosts", {{"hosted.test", "192.0.2.200"}, {"beta.test", "192.0.2.201"}}},
         {"proxies",
          {{{"name", "p"}, {"type", "socks5"}, {"server", "odd.test"}, {"port", 1080}},
           {{"name", "q"}, {"type", "socks5"}, {"server", "alpha.test"}, {"port", 1080}}}}});
    struct Case
    {
        std::string name;
        Strings expected;
    };
    for (const auto &[name, expected] : std::vector<Case>{
             {"alpha.test", {"198.51.100.1"}},     // "+." covers the name itself
             {"www.alpha.test", {"198.51.100.1"}}, // and its subdomains
             {"one.wild.test", {"198.51.100.3"}},  // one label under "*."
             {"wild.test", {"error"}},             // not covered: the main server has no record for it
             {"two.one.wild.test", {"error"}},
             {"beta.test", {"192.0.2.201"}}, // hosts before any server
             {"hosted.test", {"192.0.2.200"}},
             {"local.test", {"127.0.0.5"}}, // no policy: the main servers
         }) {
        EXPECT_EQ(harness.ask(*resolver, name), expected) << name;
    }
    // A proxy server's name is resolved by the first proxy-server policy entry that covers it, else by the
    // proxy-server nameservers; other names as always, whatever the proxy-server policy says.
    EXPECT_EQ(harness.run(resolver->resolve("odd.test")).front().to_string(), "198.51.100.2");
    EXPECT_EQ(harness.ask(*resolver, "odd.test"), Strings{"240.0.0.1"});
    // alpha.test is q's server, and +.alpha.test in the proxy-server policy sends it to the main
    // server, while the ordinary nameserver policy sends ordinary lookups to the other server.
    EXPECT_EQ(harness.run(resolver->resolve("alpha.test")).front().to_string(), "192.0.2.1");
    EXPECT_EQ(harness.ask(*resolver, "alpha.test"), Strings{"198.51.100.1"});
    EXPECT_EQ(harness.run(resolver->resolve("local.test")).front().to_string(), "127.0.0.5");

    auto withoutHosts = harness.make({{"nameserver", {main.address()}}, {"use-hosts", false}},
                                     {{"hosts", {{"beta.test", "192.0.2.201"}}}});
    EXPECT_EQ(harness.ask(*withoutHosts, "beta.test"), Strings{"192.0.2.2"});
}

TEST(DnsResolver, FallbackFilterSendsRejectedAnswersAndListedNamesToTheFallbackServers)
{
    TempDir directory;
    auto main = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(main, "dnsmasq");
    auto other = startDnsmasq(directory, "other", otherRecords());
    SKIP_WITHOUT(other, "dnsmasq");
    ResolverHarness harness;
    // geoip false turns off the location check, leaving the ipcidr and domain entries to decide
    // when the fallback server, asked over TCP, answers instead.
    auto resolver = harness.make(
        {{"nameserver", {main.address()}},
         {"fallback", {other.address("tcp")}},
         {"fallback-filter", {{"geoip", false}, {"ipcidr", {"240.0.0.0/4"}}, {"domain", {"+.forced.test"}}}}});
    EXPECT_EQ(harness.ask(*resolver, "alpha.test"), Strings{"192.0.2.1"}) << "an accepted answer stays";
    EXPECT_EQ(harness.ask(*resolver, "odd.test"), Strings{"198.51.100.2"}) << "an answer in ipcidr is replaced";
    EXPECT_EQ(harness.ask(*resolver, "forced.test"), Strings{"198.51.100.4"}) << "listed names skip the main servers";
    EXPECT_EQ(harness.ask(*resolver, "local.test"), Strings{"127.0.0.5"});
}

TEST(DnsResolver, Ipv6AnswersOnlyWhenTurnedOn)
{
    TempDir directory;
    auto server = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(server, "dnsmasq");
    ResolverHarness harness;
    // The fourth argument turns IPv6 on; the empty profile and 1 s time-out only spell out the
    // defaults to reach it.
    auto withIpv6 = harness.make({{"nameserver", {server.address()}}}, {}, 1s, true);
    EXPECT_EQ(harness.ask(*withIpv6, "six.test", dns::typeAaaa), Strings{"2001:db8::6"});
    // With IPv6 on, resolve returns both the A and the AAAA address of six.test.
    auto both = harness.run(withIpv6->resolve("six.test"));
    EXPECT_EQ(both.size(), 2u);
    auto without = harness.make({{"nameserver", {server.address()}}});
    // With IPv6 off, an AAAA lookup gives an answer with no records, not an error.
    EXPECT_EQ(harness.ask(*without, "six.test", dns::typeAaaa), Strings{});
    EXPECT_EQ(harness.run(without->resolve("six.test")).size(), 1u);
}

TEST(DnsResolver, RespectRulesSendsTheQueriesWhereTheRulesSay)
{
    TempDir directory;
    auto server = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(server, "dnsmasq");
    // The first rule matches traffic to the dnsmasq port and sends it to target; the listener's
    // answers then show whether the resolver's own queries went through the rules.
    auto profile = [&](bool respect, const std::string &target) {
        return nlohmann::json{{"dns",
                               {{"enable", true},
                                {"listen", "127.0.0.1:0"},
                                {"use-system-hosts", false},
                                {"respect-rules", respect},
                                {"nameserver", {server.address()}}}},
                              {"rules", {"DST-PORT," + std::to_string(server.port) + "," + target, "MATCH,DIRECT"}}};
    };
    // Without respect-rules, REJECT is ignored and the answer arrives; with it, REJECT leaves the
    // listener answering with no addresses, and DIRECT lets the query through.
    for (const auto &[respect, target, expected] : std::vector<std::tuple<bool, std::string, Strings>>{
             {false, "REJECT", {"192.0.2.1"}}, {true, "REJECT", {}}, {true, "DIRECT", {"192.0.2.1"}}}) {
        SCOPED_TRACE(std::string(respect ? "respect-rules, " : "") + target);
        EngineFixture proxy(profile(respect, target));
        auto listener = proxy.engine().dnsEndpoint();
        ASSERT_TRUE(listener);
        EXPECT_EQ(askListener(*listener, "alpha.test"), expected);
    }
}

TEST(DnsResolver, HostileRepliesAreDroppedAndTheRealOneTaken)
{
    FixtureThread servers;
    using Bad = ScriptedNameserver::Bad;
    // Five malformed datagrams come before the good reply to each query; the resolver has to drop
    // each one, keep waiting, and take the last.
    ScriptedNameserver hostile(servers.io(),
                               {Bad::truncated, Bad::otherId, Bad::pointerLoop, Bad::oversized, Bad::otherQuestion});
    ResolverHarness harness;
    auto resolver = harness.make({{"nameserver", {hostile.address()}}});
    EXPECT_EQ(harness.ask(*resolver, "hostile.test"), Strings{"192.0.2.77"});
}

TEST(DnsResolver, ConcurrentQuestionsShareOneQueryAndAnswersAreCached)
{
    FixtureThread servers;
    // Every answer is held back 200 ms, long enough for all twenty lookups below to start while
    // the first query is out.
    ScriptedNameserver slow(servers.io(), {}, 200ms);
    ResolverHarness harness;
    auto resolver = harness.make({{"nameserver", {slow.address()}}});
    std::vector<std::future<dns::Answer>> answers;
    // Twenty threads each block in harness.run on the same name with type 1, the A type; the
    // server must see only one query.
    for (int i = 0; i < 20; ++i)
        answers.push_back(
            std::async(std::launch::async, [&] { return harness.run(resolver->lookup("same.test", 1)); }));
    for (auto &answer : answers)
        EXPECT_EQ(answer.get().records.size(), 1u);
    EXPECT_EQ(slow.queries(), 1);
    EXPECT_EQ(harness.ask(*resolver, "same.test"), Strings{"192.0.2.77"});
    EXPECT_EQ(slow.queries(), 1) << "answered from the cache";
    // After clearCache the next lookup reaches the server again.
    resolver->clearCache();
    EXPECT_EQ(harness.ask(*resolver, "same.test"), Strings{"192.0.2.77"});
    EXPECT_EQ(slow.queries(), 2);
}

TEST(DnsResolver, ASecondQuestionWhileTheFirstIsInFlightSharesItsAnswer)
{
    FixtureThread servers;
    ScriptedNameserver held(servers.io(), {});
    // Held before the resolver exists, so the first query waits at the gate until release.
    held.hold();
    ResolverHarness harness;
    auto resolver = harness.make({{"nameserver", {held.address()}}});
    const std::string name = "same.test";
    auto first = harness.start(resolver->lookup(name, dns::typeA));
    // Waits until the first query has reached the server, so the second lookup starts while it is
    // in flight.
    ASSERT_TRUE(eventually([&] { return held.queries() > 0; }));
    auto second = harness.start(resolver->lookup(name, dns::typeA));
    // Lets the second lookup reach its wait before the answer is released, so it joins the first
    // instead of arriving after it.
    harness.settle();
    held.release();
    const auto firstAnswer = first.get();
    ASSERT_EQ(firstAnswer.records.size(), 1u);
    EXPECT_EQ(firstAnswer.records.front().address.to_string(), "192.0.2.77");
    const auto secondAnswer = second.get();
    ASSERT_EQ(secondAnswer.records.size(), 1u);
    EXPECT_EQ(secondAnswer.records.front().address, firstAnswer.records.front().address);
    EXPECT_EQ(held.queries(), 1) << "the nameserver is asked once";
}

TEST(DnsResolver, ADeadNameserverCostsItsTimeOutOncePerRound)
{
    FixtureThread servers;
    // The dead server counts queries but never answers; the live one answers at once.
    ScriptedNameserver dead(servers.io(), {}, 0ms, true);
    ScriptedNameserver alive(servers.io(), {});
    ResolverHarness harness;
    // A time-out long beside what a loaded machine takes to answer, so that waiting it out and not waiting at all
    // stay apart.
    constexpr auto timeout = 4s;
    {
        // Raced with a live one, a dead server costs nothing.
        auto resolver = harness.make({{"nameserver", {dead.address(), alive.address()}}}, {}, timeout);
        // Both servers are in one list, so the live answer must come well within three quarters of
        // the time-out.
        auto start = Clock::now();
        EXPECT_EQ(harness.ask(*resolver, "one.test"), Strings{"192.0.2.77"});
        EXPECT_LT(Clock::now() - start, timeout * 3 / 4);
    }
    auto resolver = harness.make({{"nameserver", {dead.address()}}}, {}, timeout);
    auto start = Clock::now();
    // Alone, the dead server makes the first lookup fail only after nearly the full 4 s time-out.
    EXPECT_EQ(harness.ask(*resolver, "a.test"), Strings{"error"});
    EXPECT_GE(Clock::now() - start, timeout * 9 / 10);
    // Queries so far; the lookups below must add none.
    const int asked = dead.queries();
    start = Clock::now();
    for (auto name : {"b.test", "c.test", "d.test"})
        EXPECT_EQ(harness.ask(*resolver, name), Strings{"error"});
    EXPECT_LT(Clock::now() - start, timeout * 3 / 4) << "the dead server is not waited for again within the round";
    // No query reached the dead server for b, c or d: they failed without asking it.
    EXPECT_EQ(dead.queries(), asked);
}

TEST(DnsResolver, WithTheMainServersDownTheFallbackServersAnswer)
{
    FixtureThread servers;
    ScriptedNameserver dead(servers.io(), {}, 0ms, true);
    ScriptedNameserver alive(servers.io(), {});
    ResolverHarness harness;
    // A 300 ms time-out keeps the first lookup short: it waits out the silent main server and
    // takes the fallback's answer.
    auto resolver = harness.make({{"nameserver", {dead.address()}}, {"fallback", {alive.address()}}}, {}, 300ms);
    EXPECT_EQ(harness.ask(*resolver, "a.test"), Strings{"192.0.2.77"}) << "the main server times out";
    const int asked = dead.queries();
    EXPECT_EQ(harness.ask(*resolver, "b.test"), Strings{"192.0.2.77"}) << "the main server is left out";
    // The second lookup sent the dead main server nothing.
    EXPECT_EQ(dead.queries(), asked);
}

TEST(UpstreamAddress, ReadsEveryForm)
{
    struct Case
    {
        const char *text;
        std::optional<UpstreamKind> kind;
        const char *host;
        std::uint16_t port;
        const char *path;
    };
    using enum UpstreamKind;
    for (const auto &c : std::vector<Case>{
             {"1.1.1.1", udp, "1.1.1.1", 53, ""},
             {"1.1.1.1:5353", udp, "1.1.1.1", 5353, ""},
             {"udp://Dns.Example:53", udp, "dns.example", 53, ""},
             {"tcp://[2001:db8::1]:5300", tcp, "2001:db8::1", 5300, ""},
             {"2001:db8::1", udp, "2001:db8::1", 53, ""},
             {"tls://dns.example", tls, "dns.example", 853, ""},
             {"https://dns.example/dns-query", https, "dns.example", 443, "/dns-query"},
             {"https://dns.example:8443", https, "dns.example", 8443, "/dns-query"},
             {"https://1.1.1.1/dns-query#PROXY", https, "1.1.1.1", 443, "/dns-query"},
             {"system", system, "", 0, ""},
             {"quic://dns.example", std::nullopt, "", 0, ""},
             {"1.1.1.1:0", std::nullopt, "", 0, ""},
             {"1.1.1.1:99999", std::nullopt, "", 0, ""},
             {"tls://", std::nullopt, "", 0, ""},
             {"[::1", std::nullopt, "", 0, ""},
         }) {
        SCOPED_TRACE(c.text);
        auto address = parseUpstreamAddress(c.text);
        // A nullopt kind marks a form that must be refused; then no other field is checked.
        ASSERT_EQ(address.has_value(), c.kind.has_value());
        if (!address)
            continue;
        EXPECT_EQ(address->kind, *c.kind);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->path, c.path);
    }
}

TEST(DnsCache, KeepsTheMostRecentlyUsedAnswersWithinItsBound)
{
    // Two entries: storing a third drops the least recently used one, and a find counts as a use.
    DnsCache cache(2);
    dns::Answer answer;
    answer.records.push_back({asio::ip::make_address("192.0.2.1"), 60});
    cache.store("a.test", dns::typeA, answer);
    cache.store("b.test", dns::typeA, answer);
    EXPECT_TRUE(cache.find("a.test", dns::typeA)); // a is now the most recent
    cache.store("c.test", dns::typeA, answer);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find("a.test", dns::typeA));
    EXPECT_FALSE(cache.find("b.test", dns::typeA));
    EXPECT_FALSE(cache.find("a.test", dns::typeAaaa)) << "types are kept apart";

    // Stored again: the newer answer, in the one entry.
    auto newer = answer;
    newer.records[0].address = asio::ip::make_address("192.0.2.2");
    cache.store("a.test", dns::typeA, newer);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("a.test", dns::typeA)->records[0].address, newer.records[0].address);
    EXPECT_TRUE(cache.find("c.test", dns::typeA));

    // A long run of new names through a full cache keeps the latest ones, each found under its own name.
    DnsCache small(8);
    // 1000 names through eight entries leave the last eight, n992 to n999; each stored address is
    // i, so a match shows that no entry took another's answer.
    for (int i = 0; i < 1000; ++i) {
        answer.records[0].address = asio::ip::address_v4(static_cast<asio::ip::address_v4::uint_type>(i));
        small.store("n" + std::to_string(i) + ".test", dns::typeA, answer);
    }
    EXPECT_EQ(small.size(), 8u);
    EXPECT_FALSE(small.find("n991.test", dns::typeA));
    for (int i = 992; i < 1000; ++i) {
        auto found = small.find("n" + std::to_string(i) + ".test", dns::typeA);
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(found->records[0].address.to_v4().to_uint(), static_cast<asio::ip::address_v4::uint_type>(i));
    }

    // A large cache is split into shards: the bound holds in total, and each shard keeps its latest answers, so
    // the latest of all are found whichever shards they fell into.
    DnsCache large(DnsCache::shardedFrom);
    // Ten times the bound in names; each shard keeps its own most recent entries, so the last
    // shardedFrom / shards names are found whichever shard they fell into.
    const int through = 10 * static_cast<int>(DnsCache::shardedFrom);
    for (int i = 0; i < through; ++i)
        large.store("m" + std::to_string(i) + ".test", dns::typeA, answer);
    EXPECT_EQ(large.size(), DnsCache::shardedFrom);
    EXPECT_FALSE(large.find("m0.test", dns::typeA));
    for (int i = through - static_cast<int>(DnsCache::shardedFrom / DnsCache::shards); i < through; ++i)
        EXPECT_TRUE(large.find("m" + std::to_string(i) + ".test", dns::typeA)) << i;

    // A TTL of 0 is raised to minimumTtl on store, so the answer is still found right after.
    answer.records[0].ttl = 0;
    cache.store("d.test", dns::typeA, answer);
    auto kept = cache.find("d.test", dns::typeA);
    ASSERT_TRUE(kept) << "a TTL of 0 is kept for the minimum";
    EXPECT_EQ(kept->records[0].ttl, DnsCache::minimumTtl);
}

TEST(DnsCache, AnEntryReplacingAnotherKeepsNothingOfIt)
{
    // A new entry takes over the memory of the one it replaces (the name's own, or a full cache's oldest).
    DnsCache cache(2);
    // Two records and two raw section entries, so the smaller answer stored over it later must
    // keep neither second one.
    dns::Answer large;
    large.records = {{asio::ip::make_address("192.0.2.1"), 60}, {asio::ip::make_address("192.0.2.2"), 60}};
    large.section = {{{1, 'x', 0}, dns::typeA, 60, {192, 0, 2, 1}}, {{1, 'x', 0}, dns::typeA, 60, {192, 0, 2, 2}}};
    cache.store("x.test", dns::typeA, large);
    cache.store("y.test", dns::typeA, large);
    auto smaller = large;
    smaller.records.pop_back();
    smaller.section.pop_back();
    // Storing y again with one record replaces its entry in place: the size stays 2 and x
    // survives.
    cache.store("y.test", dns::typeA, smaller);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find("x.test", dns::typeA)) << "a name stored again in a full cache drops no other";
    auto again = cache.find("y.test", dns::typeA);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->records.size(), 1u);
    EXPECT_EQ(again->section.size(), 1u);

    cache.find("x.test", dns::typeA); // y is now the oldest
    // A negative answer with no records is cached like any other and takes the place of the oldest
    // entry, y.
    cache.store("z.test", dns::typeA, dns::Answer{dns::Rcode::nameError, {}, false});
    EXPECT_FALSE(cache.find("y.test", dns::typeA));
    EXPECT_TRUE(cache.find("x.test", dns::typeA));
    auto negative = cache.find("z.test", dns::typeA);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->rcode, dns::Rcode::nameError);
    EXPECT_TRUE(negative->records.empty());
    EXPECT_TRUE(negative->section.empty());
}

TEST(FakeIpPool, HandsOutStableAddressesAndReusesTheLeastRecentlyUsed)
{
    // Refused: an address without a prefix, an IPv6 range, and a /31, whose two addresses leave
    // nothing to hand out once the network and own addresses are set aside.
    EXPECT_FALSE(FakeIpPool::create("198.18.0.1"));
    EXPECT_FALSE(FakeIpPool::create("2001:db8::/64"));
    EXPECT_FALSE(FakeIpPool::create("198.18.0.1/31"));
    auto pool = FakeIpPool::create("198.18.0.1/29"); // .0 network, .1 own, .7 broadcast: .2 to .6 handed out
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->capacity(), 5u);
    // Addresses are handed out in order from .2.
    EXPECT_EQ(pool->addressOf("a.test").to_string(), "198.18.0.2");
    EXPECT_EQ(pool->addressOf("b.test").to_string(), "198.18.0.3");
    EXPECT_EQ(pool->addressOf("a.test").to_string(), "198.18.0.2") << "stable while in use";
    for (auto name : {"c.test", "d.test", "e.test"})
        pool->addressOf(name);
    // Full: b.test was used least recently (a.test was asked again), so its address goes to f.test.
    EXPECT_EQ(pool->addressOf("f.test").to_string(), "198.18.0.3");
    // f.test took over .3, so the reverse map no longer gives b.test.
    EXPECT_EQ(pool->nameOf(asio::ip::make_address("198.18.0.3")), "f.test");
    EXPECT_EQ(pool->nameOf(asio::ip::make_address("198.18.0.2")), "a.test");
    // An IPv4-mapped IPv6 address maps back like the plain IPv4 one.
    EXPECT_EQ(pool->nameOf(asio::ip::make_address("::ffff:198.18.0.2")), "a.test");
    // The pool's own .1 and addresses outside the range have no name.
    EXPECT_FALSE(pool->nameOf(asio::ip::make_address("198.18.0.1")));
    EXPECT_FALSE(pool->nameOf(asio::ip::make_address("192.0.2.2")));
    // contains covers the whole /29, .0 to .7, including addresses that are never handed out.
    EXPECT_TRUE(pool->contains(asio::ip::make_address("198.18.0.7")));
    EXPECT_FALSE(pool->contains(asio::ip::make_address("198.18.0.8")));
    // Given by its network address, the range keeps the device's address (the one after it) for the device.
    auto byNetwork = FakeIpPool::create("10.99.0.0/29");
    ASSERT_TRUE(byNetwork);
    EXPECT_EQ(byNetwork->capacity(), 5u);
    EXPECT_EQ(byNetwork->addressOf("a.test").to_string(), "10.99.0.2");
}

TEST(FakeIp, AClientConnectsToTheFakeAddressAndTheOriginIsReachedByName)
{
    TempDir directory;
    auto server = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(server, "dnsmasq");
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    // Only origin.test is sent DIRECT; everything else, a bare fake address included, is rejected,
    // so a working connection proves that the fake address was mapped back to origin.test.
    EngineFixture proxy(nlohmann::json{{"dns",
                                        {{"enable", true},
                                         {"listen", "127.0.0.1:0"},
                                         {"enhanced-mode", "fake-ip"},
                                         {"fake-ip-range", "198.18.0.1/16"},
                                         {"fake-ip-filter", {"real.test"}},
                                         {"use-system-hosts", false},
                                         {"nameserver", {server.address()}}}},
                                       {"rules", {"DOMAIN,origin.test,DIRECT", "MATCH,REJECT"}}});
    ASSERT_TRUE(proxy.engine().startListener());
    auto listener = proxy.engine().dnsEndpoint();
    ASSERT_TRUE(listener);

    auto fake = askListener(*listener, "origin.test");
    ASSERT_EQ(fake.size(), 1u);
    EXPECT_TRUE(fake[0].starts_with("198.18.")) << fake[0];
    EXPECT_EQ(askListener(*listener, "origin.test"), fake) << "the same address while in use";
    EXPECT_EQ(askListener(*listener, "real.test"), Strings{"127.0.0.1"}) << "filtered names get real addresses";
    // Queries hijacked from a TUN device get the same answers.
    auto hijacked = asio::co_spawn(fixtures.io(), proxy.engine().answerDnsQuery(*dns::encodeQuery(9, "origin.test", 1)),
                                   asio::use_future)
                        .get();
    // The hijacked query, ID 9 and type 1 (A), was answered with the same fake address the
    // listener gave.
    auto answer = dns::parseAnswer(hijacked, 9, "origin.test", dns::typeA);
    ASSERT_TRUE(answer && answer->records.size() == 1);
    EXPECT_EQ(answer->records[0].address.to_string(), fake[0]);

    BlockingSocket client(proxy.port());
    ASSERT_EQ(httpConnect(client, fake[0] + ":" + std::to_string(echo.port())), 200);
    client.send("ping");
    EXPECT_EQ(client.receiveExactly(4), "ping");
    auto record = proxy.engine().connections().back();
    EXPECT_EQ(record["metadata"]["host"], "origin.test");
    EXPECT_EQ(record["metadata"]["dnsMode"], "fakeip");
    EXPECT_EQ(record["rule"], "DOMAIN");
    EXPECT_EQ(record["metadata"]["remoteDestination"], "127.0.0.1:" + std::to_string(echo.port()));

    // A plain HTTP request to the fake address reaches the origin too.
    OriginServer origin(fixtures.io());
    BlockingSocket plain(proxy.port());
    // An absolute-form request to the fake address with a Host header; the first 12 bytes hold the
    // status line up to its code.
    plain.send("GET http://" + fake[0] + ":" + std::to_string(origin.port()) +
               "/ HTTP/1.1\r\nHost: origin.test\r\n\r\n");
    EXPECT_NE(plain.receiveExactly(12).find("200"), std::string::npos);
    EXPECT_EQ(proxy.engine().connections().back()["metadata"]["host"], "origin.test");

    // An address of the range that was never handed out stands for nothing: the rules see the address.
    BlockingSocket stray(proxy.port());
    EXPECT_NE(httpConnect(stray, "198.18.200.200:" + std::to_string(echo.port())), 200);
}

TEST(FakeIp, ThroughAProxyTheNameGoesToTheProxy)
{
    TempDir directory;
    auto socks = startMicrosocks(directory, "ms");
    if (!socks.daemon)
        GTEST_SKIP() << "microsocks is not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(socks) << socks.daemon->log();
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    // The proxy resolves "localhost" itself; the fake address would lead nowhere.
    EngineFixture proxy(nlohmann::json{{"dns",
                                        {{"enable", true},
                                         {"listen", "127.0.0.1:0"},
                                         {"enhanced-mode", "fake-ip"},
                                         {"use-system-hosts", false},
                                         {"use-hosts", false},
                                         {"nameserver", {"127.0.0.1:9"}}}},
                                       {"proxies", {socks.definition}},
                                       {"rules", {"MATCH,ms"}}});
    // The listener answers localhost with one address, which the CONNECT below must map back to
    // the name.
    auto fake = askListener(*proxy.engine().dnsEndpoint(), "localhost");
    ASSERT_EQ(fake.size(), 1u);
    BlockingSocket client(proxy.port());
    ASSERT_EQ(httpConnect(client, fake[0] + ":" + std::to_string(echo.port())), 200);
    client.send("ping");
    EXPECT_EQ(client.receiveExactly(4), "ping");
    // The record carries the name, which went to microsocks for it to resolve.
    EXPECT_EQ(proxy.engine().connections().back()["metadata"]["host"], "localhost");
}

TEST(FakeIp, UdpThroughTheSocksPortIsRoutedAndSentByName)
{
    TempDir directory;
    auto server = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(server, "dnsmasq");
    FixtureThread fixtures;
    UdpEchoServer echo(fixtures.io());
    // The next hop: a second engine as a plain SOCKS5 proxy that resolves the names it is given.
    EngineFixture hop(
        nlohmann::json{{"dns", {{"enable", true}, {"use-system-hosts", false}, {"nameserver", {server.address()}}}},
                       {"rules", {"MATCH,DIRECT"}}});
    // Only the names lead anywhere: a datagram routed by the fake address would be rejected.
    EngineFixture proxy(nlohmann::json{
        {"dns", fakeIpDns(server)},
        {"proxies",
         {{{"name", "hop"}, {"type", "socks5"}, {"server", "127.0.0.1"}, {"port", hop.port()}, {"udp", true}}}},
        {"rules", {"DOMAIN,origin.test,DIRECT", "DOMAIN,real.test,hop", "MATCH,REJECT"}}});
    ASSERT_TRUE(proxy.engine().startListener());
    const auto direct = askListener(*proxy.engine().dnsEndpoint(), "origin.test");
    const auto proxied = askListener(*proxy.engine().dnsEndpoint(), "real.test");
    ASSERT_EQ(direct.size(), 1u);
    ASSERT_EQ(proxied.size(), 1u);
    ASSERT_TRUE(direct[0].starts_with("198.18.") && proxied[0].starts_with("198.18.")) << direct[0] << proxied[0];

    Socks5UdpClient client(proxy.port());
    ASSERT_TRUE(client.associated());
    const auto port = std::to_string(echo.port());
    // Each reply must arrive in order and carry, as its source, the fake address the client sent
    // to.
    for (const auto &[fake, payload] : {std::pair{direct[0], "straight"}, std::pair{proxied[0], "via the hop"}}) {
        client.send(fake, echo.port(), payload);
        auto answer = client.receive();
        ASSERT_TRUE(answer) << fake;
        EXPECT_EQ(answer->first, payload);
        EXPECT_EQ(answer->second, fake + ":" + port) << "answers come from the address the client used";
    }

    // Each name has its own record; the hop was asked for the name, not for the fake address.
    auto recordOf = [](Engine &engine, const std::string &host) {
        // Returns the first UDP record of engine for host, or a null json when there is none.
        for (const auto &record : engine.connections())
            if (record["metadata"]["network"] == "udp" && record["metadata"]["host"] == host)
                return record;
        return nlohmann::ordered_json();
    };
    // Records can appear after the echo has returned, so the test polls until all three exist.
    ASSERT_TRUE(eventually([&] {
        return !recordOf(proxy.engine(), "origin.test").is_null() && !recordOf(proxy.engine(), "real.test").is_null() &&
               !recordOf(hop.engine(), "real.test").is_null();
    })) << proxy.engine().connections().dump()
        << hop.engine().connections().dump();
    const auto straight = recordOf(proxy.engine(), "origin.test");
    EXPECT_EQ(straight["rule"], "DOMAIN");
    EXPECT_EQ(straight["metadata"]["dnsMode"], "fakeip");
    EXPECT_EQ(straight["chains"], nlohmann::ordered_json::array({"DIRECT"}));
    // real.test went through the hop, whose own record is for real.test and not for its fake
    // address.
    EXPECT_EQ(recordOf(proxy.engine(), "real.test")["chains"], nlohmann::ordered_json::array({"hop"}));
}

TEST(FakeIp, AnAssociationKeepsABoundedNumberOfFakeAddressFlows)
{
    TempDir directory;
    auto server = startDnsmasq(directory, "main", mainRecords());
    SKIP_WITHOUT(server, "dnsmasq");
    FixtureThread fixtures;
    UdpEchoServer echo(fixtures.io());
    EngineFixture proxy(
        nlohmann::json{{"dns", fakeIpDns(server)}, {"rules", {"DOMAIN-SUFFIX,many.test,DIRECT", "MATCH,REJECT"}}});
    ASSERT_TRUE(proxy.engine().startListener());
    Socks5UdpClient client(proxy.port());
    ASSERT_TRUE(client.associated());
    // Each fake address has a flow of its own; beyond 64 the oldest go, and a later datagram to one of them
    // opens it again.
    std::vector<std::string> fakes;
    // Eighty names, each with its own fake address and flow; each echo is awaited before the next
    // name, so the flows open one at a time.
    for (int i = 0; i < 80; ++i) {
        const auto name = "n" + std::to_string(i) + ".many.test";
        auto fake = askListener(*proxy.engine().dnsEndpoint(), name);
        ASSERT_EQ(fake.size(), 1u) << name;
        fakes.push_back(fake[0]);
        client.send(fake[0], echo.port(), name);
        auto answer = client.receive();
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->first, name);
    }
    auto openFlows = [&] {
        std::size_t count = 0;
        for (const auto &record : proxy.engine().connections())
            count += record["metadata"]["network"] == "udp";
        return count;
    };
    // With 80 flows opened and a bound of 64, 16 are dropped, the oldest first.
    EXPECT_TRUE(eventually([&] { return openFlows() == 64; })) << openFlows();
    // The first fake address's flow was among those dropped; this datagram opens it again, and the
    // reply carries that same address.
    client.send(fakes.front(), echo.port(), "again");
    auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->second, fakes.front() + ":" + std::to_string(echo.port()));
}
