// The DNS listener passes on what the nameservers answer for every record type (TXT, MX, SRV, HTTPS, CNAME
// chains), cached with their TTLs, truncated over UDP and whole over TCP; dnsmasq is the nameserver.

#include "net/dns/dns_message.h"
#include "support/dns_servers.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Type code of the HTTPS record, the same 65 given to dnsmasq's --dns-rr below, so the question
// matches that record.
constexpr std::uint16_t typeHttps = 65;

// A name in wire form as text ("c2.test").
std::string nameText(std::span<const std::uint8_t> wire)
{
    std::string text;
    // Walks length-prefixed labels until the zero label or the end of the span, joining them with
    // dots; no compression pointer is followed. For 02 'c2' 04 'test' 00 it yields "c2.test".
    for (std::size_t at = 0; at < wire.size() && wire[at] != 0; at += 1 + wire[at]) {
        if (!text.empty())
            text += '.';
        text.append(reinterpret_cast<const char *>(wire.data() + at + 1), wire[at]);
    }
    return text;
}

// Inverse of nameText: each dot-separated label gets its length byte, then a closing zero.
// "mail.test" becomes 4 m a i l 4 t e s t 0, and an empty name is the single zero byte.
Bytes wireName(const std::string &name)
{
    Bytes wire;
    std::size_t start = 0;
    while (start < name.size()) {
        auto dot = std::min(name.find('.', start), name.size());
        wire.push_back(static_cast<std::uint8_t>(dot - start));
        wire.insert(wire.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                    name.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    wire.push_back(0);
    return wire;
}

// Blocking and with no time-out, so a listener that never answers hangs the test. The 65536-byte
// buffer holds any UDP datagram and is cut down to the received size.
Bytes askOverUdp(const udp::endpoint &server, const Bytes &query)
{
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    socket.send_to(asio::buffer(query), server);
    Bytes buffer(65536);
    buffer.resize(socket.receive(asio::buffer(buffer)));
    return buffer;
}

Bytes askOverTcp(const udp::endpoint &server, const Bytes &query)
{
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(server.address(), server.port()));
    // DNS over TCP puts a two-byte big-endian length before each message in both directions; a
    // 300-byte query is framed as 0x01 0x2C.
    Bytes framed{static_cast<std::uint8_t>(query.size() >> 8), static_cast<std::uint8_t>(query.size())};
    framed.insert(framed.end(), query.begin(), query.end());
    asio::write(socket, asio::buffer(framed));
    std::uint8_t length[2];
    asio::read(socket, asio::buffer(length));
    Bytes reply(std::size_t(length[0]) << 8 | length[1]);
    asio::read(socket, asio::buffer(reply));
    return reply;
}

struct Reply
{
    dns::Answer answer;
    bool truncated = false;
};

Reply ask(const udp::endpoint &server, const std::string &name, std::uint16_t type, bool overTcp = false)
{
    // Query ID 7 must come back in the reply for parseAnswer to accept it. encodeQuery's result is
    // dereferenced, so every name asked here must encode.
    const auto query = *dns::encodeQuery(7, name, type);
    const auto bytes = overTcp ? askOverTcp(server, query) : askOverUdp(server, query);
    auto answer = dns::parseAnswer(bytes, 7, name, type);
    EXPECT_TRUE(answer) << name << ": a malformed reply";
    // A malformed reply still returns an empty Answer after the failed expectation. The truncation
    // flag is the TC bit, 0x02 in the third header byte, read straight from the raw bytes.
    return {answer.value_or(dns::Answer{}), bytes.size() > 2 && (bytes[2] & 0x02) != 0};
}

// TXT data of `strings`, each with its length in front.
Bytes txtData(const std::vector<std::string> &strings)
{
    // Each string gets a one-byte length in front, so a string must stay within 255 bytes; {"hi"}
    // gives 02 h i.
    Bytes data;
    for (const auto &text : strings) {
        data.push_back(static_cast<std::uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return data;
}

class DnsRecordTypes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<std::string> records{"--txt-record=txt.test,hello world,second",
                                         "--mx-host=mx.test,mail.test,10",
                                         "--srv-host=_sip._tcp.srv.test,sipserver.test,5060,1,2",
                                         "--dns-rr=https.test,65,000100",
                                         "--cname=c1.test,c2.test",
                                         "--cname=c2.test,end.test",
                                         "--host-record=end.test,192.0.2.9"};
        // Six strings of 250 letters give 6 × 251 = 1506 bytes of TXT data in a single record,
        // which the tests below expect to be truncated over UDP.
        std::string big = "--txt-record=big.test";
        for (char c : std::string("abcdef"))
            big += "," + std::string(250, c);
        records.push_back(big);
        server_ = startDnsmasq(directory_, "records", records);
        // No daemon means the binary is missing and the test is skipped; otherwise the server must
        // be usable, and its log explains a failure.
        if (!server_.daemon)
            GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps.sh)";
        ASSERT_TRUE(server_) << server_.daemon->log();
        proxy_ = std::make_unique<EngineFixture>(nlohmann::json{{"dns",
                                                                 {{"enable", true},
                                                                  {"listen", "127.0.0.1:0"},
                                                                  {"use-system-hosts", false},
                                                                  {"nameserver", {server_.address()}}}},
                                                                {"rules", {"MATCH,DIRECT"}}});
        // Both checks must pass before the endpoint is copied into listener_, which every test
        // below asks.
        ASSERT_TRUE(proxy_->engine().startListener());
        ASSERT_TRUE(proxy_->engine().dnsEndpoint());
        listener_ = *proxy_->engine().dnsEndpoint();
    }

    TempDir directory_;
    DnsServer server_;
    std::unique_ptr<EngineFixture> proxy_;
    udp::endpoint listener_;
};

} // namespace

TEST_F(DnsRecordTypes, OtherTypesGetTheNameserversRecords)
{
    struct Case
    {
        std::string name;
        std::uint16_t type;
        Bytes data;
    };
    // MX data is the two-byte preference, 10 here, followed by the exchange name in wire form.
    Bytes mx{0, 10};
    auto mailName = wireName("mail.test");
    mx.insert(mx.end(), mailName.begin(), mailName.end());
    Bytes srv{0, 1, 0, 2, 0x13, 0xC4}; // priority 1, weight 2, port 5060
    auto sipName = wireName("sipserver.test");
    srv.insert(srv.end(), sipName.begin(), sipName.end());
    // The HTTPS data 0 1 0 is the bytes of the hex 000100 passed to --dns-rr.
    const Case cases[] = {
        {"txt.test", dns::typeTxt, txtData({"hello world", "second"})},
        {"mx.test", dns::typeMx, mx},
        {"_sip._tcp.srv.test", dns::typeSrv, srv},
        {"https.test", typeHttps, Bytes{0, 1, 0}},
    };
    for (const auto &c : cases) {
        // Each type is asked over UDP and over TCP; both must bring back the single record with
        // its owner, type, data and a nonzero TTL.
        for (bool overTcp : {false, true}) {
            auto reply = ask(listener_, c.name, c.type, overTcp);
            const auto where = c.name + (overTcp ? " over TCP" : " over UDP");
            EXPECT_EQ(reply.answer.rcode, dns::Rcode::noError) << where;
            ASSERT_EQ(reply.answer.section.size(), 1u) << where;
            const auto &record = reply.answer.section[0];
            EXPECT_EQ(nameText(record.owner), c.name) << where;
            EXPECT_EQ(record.type, c.type) << where;
            EXPECT_EQ(record.data, c.data) << where;
            EXPECT_GT(record.ttl, 0u) << where;
        }
    }
}

TEST_F(DnsRecordTypes, CnameChainsStayAsTheNameserverGaveThem)
{
    for (bool overTcp : {false, true}) {
        // The A question for c1.test brings both CNAME records and the final A record, in chain
        // order, with each CNAME target given as a wire name.
        auto reply = ask(listener_, "c1.test", dns::typeA, overTcp);
        ASSERT_EQ(reply.answer.section.size(), 3u);
        const auto &section = reply.answer.section;
        EXPECT_EQ(nameText(section[0].owner), "c1.test");
        EXPECT_EQ(section[0].type, dns::typeCname);
        EXPECT_EQ(nameText(section[0].data), "c2.test");
        EXPECT_EQ(nameText(section[1].owner), "c2.test");
        EXPECT_EQ(section[1].type, dns::typeCname);
        EXPECT_EQ(nameText(section[1].data), "end.test");
        EXPECT_EQ(nameText(section[2].owner), "end.test");
        EXPECT_EQ(section[2].type, dns::typeA);
        EXPECT_EQ(section[2].data, (Bytes{192, 0, 2, 9}));
    }
}

TEST_F(DnsRecordTypes, ALargeAnswerIsTruncatedOverUdpAndWholeOverTcp)
{
    // Over UDP the reply has its TC bit set and carries no record; the same question over TCP then
    // brings the whole 1506-byte record.
    auto overUdp = ask(listener_, "big.test", dns::typeTxt);
    EXPECT_TRUE(overUdp.truncated);
    EXPECT_TRUE(overUdp.answer.section.empty()) << "a record that does not fit is left out whole";
    auto overTcp = ask(listener_, "big.test", dns::typeTxt, true);
    EXPECT_FALSE(overTcp.truncated);
    ASSERT_EQ(overTcp.answer.section.size(), 1u);
    EXPECT_EQ(overTcp.answer.section[0].data,
              txtData({std::string(250, 'a'), std::string(250, 'b'), std::string(250, 'c'), std::string(250, 'd'),
                       std::string(250, 'e'), std::string(250, 'f')}));
}

TEST_F(DnsRecordTypes, AnswersAreCachedForTheirTtl)
{
    auto first = ask(listener_, "txt.test", dns::typeTxt);
    ASSERT_EQ(first.answer.section.size(), 1u);
    auto chain = ask(listener_, "c1.test", dns::typeA);
    ASSERT_EQ(chain.answer.section.size(), 3u);
    server_.daemon.reset(); // the nameserver is gone: only the cache answers now
    // The cached TTL may only have counted down, and the CNAME chain comes back from the cache
    // whole, all three records.
    auto again = ask(listener_, "txt.test", dns::typeTxt);
    ASSERT_EQ(again.answer.section.size(), 1u);
    EXPECT_EQ(again.answer.section[0].data, first.answer.section[0].data);
    EXPECT_LE(again.answer.section[0].ttl, first.answer.section[0].ttl);
    EXPECT_EQ(ask(listener_, "c1.test", dns::typeA).answer.section.size(), 3u);
}
