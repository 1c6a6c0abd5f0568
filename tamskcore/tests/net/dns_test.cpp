/*
 * Tests the DNS codec, the rule that picks the listen address, and the DNS listener run by the
 * engine or on worker threads. Helpers build queries byte by byte and read replies back with their
 * own parser, so the codec is checked against a separate reading of the wire format. Codec tests
 * feed crafted and randomly damaged packets to parseQuery and encodeReply. Listener tests start
 * the listener on loopback and talk to it over UDP through DnsClient and over TCP through
 * askOverTcp. They check answers, rcodes, truncation, rebinding on new settings, and which threads
 * are woken.
 */
#include "net/dns/dns_listener.h"
#include "net/dns/dns_message.h"
#include "net/io/io_context_pool.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes in network order, high byte first: 0x0100 becomes 01 00.
void put16(Bytes &out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The six fields go in wire order: id, flags, question count, answer count, authority count,
// additional count, 12 bytes in all. The counts are written as given and are never derived from
// what follows, so tests can build headers whose counts do not match the body.
Bytes header(std::uint16_t id, std::uint16_t flags, std::uint16_t questions, std::uint16_t answers = 0,
             std::uint16_t authority = 0, std::uint16_t additional = 0)
{
    Bytes out;
    for (auto value : {id, flags, questions, answers, authority, additional})
        put16(out, value);
    return out;
}

// Each label is written as a length byte followed by its bytes, and a zero root label ends the
// name. The size is only cast to a byte and never checked, so 64 becomes 0x40 and 128 becomes
// 0x80; the tests rely on this to build oversized labels and reserved label types.
void putName(Bytes &out, const std::vector<std::string> &labels)
{
    for (const auto &label : labels) {
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
}

// An OPT record offering `payload` bytes over UDP.
void putOpt(Bytes &out, std::uint16_t payload)
{
    // The root name, one zero byte, is the owner; the class field after the type carries the
    // payload size.
    out.push_back(0);
    put16(out, dns::typeOpt);
    put16(out, payload);
    for (int i = 0; i < 6; ++i)
        out.push_back(0); // TTL and data length
}

// A query with the recursion-desired flag, as stub resolvers send it.
Bytes query(std::uint16_t id, const std::vector<std::string> &labels, std::uint16_t type,
            std::optional<std::uint16_t> ednsPayload = std::nullopt)
{
    // Flags 0x0100 set only RD: QR is 0 and the opcode is 0, a standard query. The additional
    // count is 1 only when an OPT record follows.
    auto out = header(id, 0x0100, 1, 0, 0, ednsPayload ? 1 : 0);
    putName(out, labels);
    put16(out, type);
    put16(out, dns::classIn);
    if (ednsPayload)
        putOpt(out, *ednsPayload);
    return out;
}

// Splits on dots without dropping empty labels: "a..b" gives "a", "", "b", and ".a" gives "", "a".
// A trailing dot adds no empty label, because start then equals the size and the loop ends. An
// empty name gives no labels.
std::vector<std::string> split(const std::string &name)
{
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start < name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        labels.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    return labels;
}

Bytes query(std::uint16_t id, const std::string &name, std::uint16_t type,
            std::optional<std::uint16_t> ednsPayload = std::nullopt)
{
    return query(id, split(name), type, ednsPayload);
}

// A reply read back by the test, independently of the codec under test.
struct Reply
{
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::uint16_t questions = 0;
    std::uint16_t additional = 0;
    // The bytes from the end of the header through QTYPE and QCLASS, so the test can compare them
    // byte for byte, letter case included.
    Bytes question; // the echoed question, as bytes
    // One entry per answer record, in the order the records appear.
    std::vector<std::string> addresses;
    // Parallel to addresses: one TTL per answer record.
    std::vector<std::uint32_t> ttls;

    // RCODE is the low four bits of the flags word.
    int rcode() const
    {
        return flags & 0x0F;
    }
    // TC is bit 0x0200 of the flags word.
    bool truncated() const
    {
        return (flags & 0x0200) != 0;
    }
};

std::uint16_t at16(const Bytes &bytes, std::size_t offset)
{
    // bytes.at throws std::out_of_range if a reply is shorter than the reader expects, which fails
    // the test instead of reading past the buffer.
    return static_cast<std::uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

// Expects at most one question and answers whose names are the two-byte pointer to offset 12. It
// reads any answer that is not type A as a 16-byte address. Authority and additional records are
// counted but not read.
Reply readReply(const Bytes &bytes)
{
    Reply reply;
    reply.id = at16(bytes, 0);
    reply.flags = at16(bytes, 2);
    reply.questions = at16(bytes, 4);
    const auto answers = at16(bytes, 6);
    reply.additional = at16(bytes, 10);
    std::size_t offset = dns::headerSize;
    if (reply.questions == 1) {
        // Steps over the question's labels, each a length byte plus that many bytes; the question
        // must not use pointers.
        while (bytes.at(offset) != 0)
            offset += 1 + bytes.at(offset);
        // 5 covers the terminating zero byte, QTYPE and QCLASS.
        offset += 5;
        reply.question.assign(bytes.begin() + dns::headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    for (int i = 0; i < answers; ++i) {
        EXPECT_EQ(at16(bytes, offset), 0xC00C) << "answers name the question";
        const auto type = at16(bytes, offset + 2);
        // After the two-byte name pointer, TYPE and CLASS, the TTL fills bytes 6 to 9 of the
        // record and is read as two halves.
        reply.ttls.push_back(std::uint32_t(at16(bytes, offset + 6)) << 16 | at16(bytes, offset + 8));
        const auto length = at16(bytes, offset + 10);
        // 12 = name pointer 2 + type 2 + class 2 + TTL 4 + RDLENGTH 2.
        offset += 12;
        if (type == dns::typeA) {
            asio::ip::address_v4::bytes_type raw;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 4, raw.begin());
            reply.addresses.push_back(asio::ip::address_v4(raw).to_string());
        } else {
            asio::ip::address_v6::bytes_type raw;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 16, raw.begin());
            reply.addresses.push_back(asio::ip::address_v6(raw).to_string());
        }
        // Advances by the declared RDLENGTH, not by 4 or 16, so a mismatch shows up as a misread
        // of the next record.
        offset += length;
    }
    return reply;
}

} // namespace

TEST(DnsMessage, ReadsWellFormedAndRefusesHostilePackets)
{
    using Status = dns::ParsedQuery::Status;
    // Appends raw bytes after a header, for packets that query() cannot express.
    auto withTail = [](Bytes head, std::initializer_list<std::uint8_t> tail) {
        head.insert(head.end(), tail);
        return head;
    };
    // Gives count labels of 63 bytes plus one of lastSize. With three full labels the wire name is
    // 3 × 64 + (1 + lastSize) + 1: 256 for 62 and 255 for 61, on either side of the 255-byte
    // limit.
    auto longLabels = [](int count, std::size_t lastSize) {
        std::vector<std::string> labels(count, std::string(63, 'a'));
        labels.push_back(std::string(lastSize, 'b'));
        return labels;
    };
    // A question followed by an answer record whose name points back to the question.
    Bytes pointerRecord = header(7, 0x0100, 1, 1);
    // The question "example.test" takes offsets 12 to 29. The record that follows has name C0 0C
    // (offset 12), type A, class IN, TTL 0, RDLENGTH 4 and the address 127.0.0.1.
    putName(pointerRecord, {"example", "test"});
    put16(pointerRecord, dns::typeA);
    put16(pointerRecord, dns::classIn);
    pointerRecord.insert(pointerRecord.end(), {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 127, 0, 0, 1});
    // Two pointers leading to each other: the answer's name at 21 points to 13, inside the question's label,
    // where the bytes C0 15 point back to 21.
    Bytes pointerLoop = header(7, 0x0100, 1, 1);
    // Read from offset 12, the question is one three-byte label, C0 15 'z', ending at the zero at
    // 16, so the loop is reached only through the answer's name.
    pointerLoop.insert(pointerLoop.end(), {3, 0xC0, 21, 'z', 0, 0, 1, 0, 1});
    pointerLoop.insert(pointerLoop.end(), {0xC0, 13, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0});
    Bytes twoOpts = query(7, "example.test", dns::typeA, 1232);
    // Byte 11 is the low byte of the additional count; raising it to 2 matches the second OPT
    // appended next.
    twoOpts[11] = 2;
    putOpt(twoOpts, 4096);

    // Every header carries id 7, so error cases can check that the id was read. 0x8180 sets QR,
    // marking a response; 2 << 11 puts opcode 2 in bits 11 to 14; "two questions" uses two
    // root-name questions. C0 0C points at offset 12, the name itself; C0 20 points at 32, past
    // the 18-byte packet; "label then pointer" points back to its own first label.
    const struct
    {
        const char *what;
        Bytes packet;
        Status status;
    } cases[] = {
        {"empty", {}, Status::drop},
        {"header cut short", Bytes(11, 0), Status::drop},
        {"a response", withTail(header(7, 0x8180, 1), {0, 0, 1, 0, 1}), Status::drop},
        {"opcode STATUS", header(7, 2 << 11, 0), Status::notImplemented},
        {"no question", header(7, 0x0100, 0), Status::formatError},
        {"two questions", withTail(header(7, 0x0100, 2), {0, 0, 1, 0, 1, 0, 0, 1, 0, 1}), Status::formatError},
        {"name cut short", withTail(header(7, 0x0100, 1), {5, 'a', 'b'}), Status::formatError},
        {"no type and class", withTail(header(7, 0x0100, 1), {1, 'a', 0, 0}), Status::formatError},
        {"label of 63", query(7, std::vector<std::string>{std::string(63, 'a')}, dns::typeA), Status::query},
        {"label of 64", query(7, std::vector<std::string>{std::string(64, 'a')}, dns::typeA), Status::formatError},
        {"reserved label type 10", query(7, std::vector<std::string>{std::string(128, 'a')}, dns::typeA),
         Status::formatError},
        {"name of 256", query(7, longLabels(3, 62), dns::typeA), Status::formatError},
        {"name of 255", query(7, longLabels(3, 61), dns::typeA), Status::query},
        {"pointer to itself", withTail(header(7, 0x0100, 1), {0xC0, 0x0C, 0, 1, 0, 1}), Status::formatError},
        {"pointer forward", withTail(header(7, 0x0100, 1), {0xC0, 0x20, 0, 1, 0, 1}), Status::formatError},
        {"pointer loop", pointerLoop, Status::formatError},
        {"label then pointer to its start", withTail(header(7, 0x0100, 1), {1, 'a', 0xC0, 0x0C, 0, 1, 0, 1}),
         Status::formatError},
        {"pointer back to the question", pointerRecord, Status::query},
        {"two OPT records", twoOpts, Status::formatError},
        {"trailing bytes", withTail(query(7, "a.test", dns::typeA), {1, 2, 3}), Status::query},
    };
    for (const auto &c : cases) {
        auto parsed = dns::parseQuery(c.packet);
        EXPECT_EQ(parsed.status, c.status) << c.what;
        // For these statuses the parsed query must still carry the header's id, so a reply can
        // match the request. Drop cases are not checked, since packets shorter than a header have
        // no id.
        if (c.status == Status::formatError || c.status == Status::notImplemented) {
            EXPECT_EQ(parsed.query.id, 7) << c.what;
        }
    }

    auto claimsAnswer = query(7, "a.test", dns::typeA);
    // Byte 7 is the low byte of the answer count, so the header claims an answer record that the
    // packet does not contain.
    claimsAnswer[7] = 1;
    EXPECT_EQ(dns::parseQuery(claimsAnswer).status, Status::formatError) << "an answer count with no record";

    // Damaged copies of a query with EDNS0: whatever they parse to, reading and answering stays in bounds.
    std::mt19937 random(1053);
    // The seed is fixed, so every run damages the packets the same way and a failing round can be
    // reproduced.
    const auto original = query(9, "www.example.test", dns::typeA, 4096);
    const std::vector<asio::ip::address> one{asio::ip::make_address("127.0.0.1")};
    for (int round = 0; round < 20000; ++round) {
        auto packet = original;
        // New length is anywhere from 0 to size + 7. Growing pads with 0xC0, which starts a
        // compression pointer wherever a label length is read.
        packet.resize(random() % (packet.size() + 8), 0xC0);
        // Overwrites one to four random bytes; the emptiness check stops the modulo from dividing
        // by zero.
        for (int flips = 1 + random() % 4; flips > 0 && !packet.empty(); --flips)
            packet[random() % packet.size()] = static_cast<std::uint8_t>(random());
        auto parsed = dns::parseQuery(packet);
        if (parsed.status == Status::query) {
            // Encoding a reply with the query's own limit must never exceed that limit, whatever
            // damaged fields the parser accepted.
            auto reply = dns::encodeReply(parsed.query, dns::Rcode::noError, one, 10, parsed.query.udpLimit());
            EXPECT_LE(reply.size(), parsed.query.udpLimit());
        }
    }
}

TEST(DnsMessage, ReadsTheQuestionAndTheClientsUdpSize)
{
    // A mixed-case name and a 4096-byte offer test that the labels are kept as sent, while
    // hostName gives the lowercase dotted form.
    auto parsed = dns::parseQuery(query(0xBEEF, "WWW.Example.TEST", dns::typeAaaa, 4096));
    ASSERT_EQ(parsed.status, dns::ParsedQuery::Status::query);
    EXPECT_EQ(parsed.query.id, 0xBEEF);
    EXPECT_TRUE(parsed.query.recursionDesired);
    EXPECT_EQ(parsed.query.question.labels, (std::vector<std::string>{"WWW", "Example", "TEST"}));
    EXPECT_EQ(parsed.query.question.type, dns::typeAaaa);
    EXPECT_EQ(parsed.query.question.hostName(), "www.example.test");
    EXPECT_EQ(parsed.query.udpLimit(), dns::ednsUdpLimit) << "a client offering more gets our most";

    // Together these three cases show the limit: plainUdpLimit without OPT, at least plainUdpLimit
    // when the offer is lower (100), and the offered size when it lies in between (800).
    EXPECT_EQ(dns::parseQuery(query(1, "a.test", dns::typeA)).query.udpLimit(), dns::plainUdpLimit);
    EXPECT_EQ(dns::parseQuery(query(1, "a.test", dns::typeA, 100)).query.udpLimit(), dns::plainUdpLimit);
    EXPECT_EQ(dns::parseQuery(query(1, "a.test", dns::typeA, 800)).query.udpLimit(), 800u);

    // hostName refuses empty label lists, labels holding a dot, a space or a NUL. The
    // three-argument string constructor keeps the NUL, which a plain literal would end at.
    for (const auto &labels : {std::vector<std::string>{}, std::vector<std::string>{"a.b", "test"},
                               std::vector<std::string>{"a b"}, std::vector<std::string>{std::string("a\0b", 3)}}) {
        dns::Question question;
        question.labels = labels;
        EXPECT_FALSE(question.hostName()) << "labels: " << labels.size();
    }
}

TEST(DnsMessage, RepliesEchoTheQuestionAndTruncateWholeRecords)
{
    auto parsed = dns::parseQuery(query(0x1234, "Router.Test", dns::typeA));
    ASSERT_EQ(parsed.status, dns::ParsedQuery::Status::query);
    const std::vector<asio::ip::address> two{asio::ip::make_address("127.0.0.53"),
                                             asio::ip::make_address("127.0.0.54")};
    // TTL 10 and the plain limit; the two A records fit easily.
    auto reply = readReply(dns::encodeReply(parsed.query, dns::Rcode::noError, two, 10, dns::plainUdpLimit));
    EXPECT_EQ(reply.id, 0x1234);
    EXPECT_EQ(reply.flags & 0x8000, 0x8000) << "QR";
    // 0x0100 is RD, copied from the query; 0x0080 is RA.
    EXPECT_EQ(reply.flags & 0x0180, 0x0180) << "RD echoed, RA set";
    EXPECT_FALSE(reply.truncated());
    EXPECT_EQ(reply.rcode(), 0);
    Bytes expectedQuestion;
    putName(expectedQuestion, {"Router", "Test"});
    put16(expectedQuestion, dns::typeA);
    put16(expectedQuestion, dns::classIn);
    EXPECT_EQ(reply.question, expectedQuestion) << "letter case kept";
    EXPECT_EQ(reply.addresses, (std::vector<std::string>{"127.0.0.53", "127.0.0.54"}));
    EXPECT_EQ(reply.ttls, (std::vector<std::uint32_t>{10, 10}));

    // 40 AAAA records (28 bytes each) do not fit 512 bytes: whole records up to the limit, TC set.
    std::vector<asio::ip::address> many;
    for (int i = 1; i <= 40; ++i)
        many.push_back(asio::ip::make_address("fd00::" + std::to_string(i)));
    // No OPT record, so udpLimit is plainUdpLimit.
    auto plain = dns::parseQuery(query(1, "many.test", dns::typeAaaa)).query;
    auto bytes = dns::encodeReply(plain, dns::Rcode::noError, many, 10, plain.udpLimit());
    EXPECT_LE(bytes.size(), dns::plainUdpLimit);
    auto truncated = readReply(bytes);
    EXPECT_TRUE(truncated.truncated());
    // 15 is the question "many.test": 1+4+1+4+1 name bytes plus type and class. Each AAAA record
    // is 28 = 12 fixed bytes + 16 address bytes. (512 - 12 - 15) / 28 = 17 whole records.
    EXPECT_EQ(truncated.addresses.size(), (dns::plainUdpLimit - dns::headerSize - 15) / 28);
    EXPECT_EQ(truncated.addresses.front(), "fd00::1");

    auto edns = dns::parseQuery(query(1, "many.test", dns::typeAaaa, 4096)).query;
    bytes = dns::encodeReply(edns, dns::Rcode::noError, many, 10, edns.udpLimit());
    auto whole = readReply(bytes);
    EXPECT_FALSE(whole.truncated());
    EXPECT_EQ(whole.addresses.size(), 40u);
    EXPECT_EQ(whole.additional, 1) << "an OPT record answers the client's";
    // 12 + 15 + 1120 + 11 = 1158, where 11 is the OPT record: root 1, type 2, class 2, TTL 4,
    // RDLENGTH 2.
    EXPECT_EQ(bytes.size(), dns::headerSize + 15 + 40 * 28 + 11);

    // An error reply is the header alone; the question count is 0 and no question is echoed.
    auto error = dns::encodeHeaderReply(plain, dns::Rcode::formatError);
    ASSERT_EQ(error.size(), dns::headerSize);
    EXPECT_EQ(readReply(error).rcode(), 1);
    EXPECT_EQ(readReply(error).questions, 0);
}

TEST(DnsListenAddress, StaysOnLoopbackWithoutLanAccess)
{
    const struct
    {
        const char *listen;
        bool allowLan;
        std::optional<std::string> endpoint;
    } cases[] = {
        {"0.0.0.0:1053", false, "127.0.0.1:1053"},
        {"[::]:1053", false, "127.0.0.1:1053"},
        {":1053", false, "127.0.0.1:1053"},
        {"0.0.0.0:1053", true, "0.0.0.0:1053"},
        {"[::]:1053", true, "[::]:1053"},
        {":53", true, "[::]:53"},
        {"localhost:53", true, "127.0.0.1:53"},
        {"192.168.1.5:53", true, "192.168.1.5:53"},
        {"1053", false, std::nullopt},
        {"0.0.0.0:", false, std::nullopt},
        {"0.0.0.0:70000", true, std::nullopt},
        {"0.0.0.0:53x", true, std::nullopt},
        {"nowhere:53", true, std::nullopt},
    };
    for (const auto &c : cases) {
        auto endpoint = dnsListenEndpoint(c.listen, c.allowLan);
        std::optional<std::string> shown;
        if (endpoint) {
            auto address = endpoint->address().to_string();
            // IPv6 addresses are bracketed so the expected strings can be written as host:port.
            shown =
                (endpoint->address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint->port());
        }
        EXPECT_EQ(shown, c.endpoint) << c.listen << " allow-lan " << c.allowLan;
    }
}

namespace {

// A stub resolver's socket on loopback.
class DnsClient
{
public:
    // Binds to the server's address with port 0, so the system picks a free port and the same
    // address family is used. Connecting a UDP socket makes it accept datagrams only from the
    // server.
    explicit DnsClient(udp::endpoint server) : socket_(io_, udp::endpoint(server.address(), 0))
    {
        socket_.connect(server);
    }

    void send(const Bytes &packet)
    {
        socket_.send(asio::buffer(packet));
    }

    // The next datagram, or nothing within five seconds.
    std::optional<Bytes> receive()
    {
        // 65536 bytes can hold any UDP datagram, so a reply is never cut.
        Bytes buffer(65536);
        std::optional<std::size_t> size;
        socket_.async_receive(asio::buffer(buffer), [&](error_code ec, std::size_t n) {
            if (!ec)
                size = n;
        });
        // A context that ran out of work stays stopped until restart, and earlier calls left it
        // so.
        io_.restart();
        io_.run_for(std::chrono::seconds(5));
        if (!size) {
            // The handler holds references to buffer and size, so the cancelled operation is run
            // to completion here, with its aborted error, before those locals go out of scope.
            socket_.cancel();
            io_.restart();
            io_.run();
            return std::nullopt;
        }
        buffer.resize(*size);
        return buffer;
    }

    std::optional<Reply> ask(const Bytes &packet)
    {
        send(packet);
        auto answer = receive();
        return answer ? std::optional<Reply>(readReply(*answer)) : std::nullopt;
    }

private:
    asio::io_context io_;
    udp::socket socket_;
};

// Questions over one TCP connection, each behind its two-byte length, all in one write; the replies in turn.
std::vector<Reply> askOverTcp(const udp::endpoint &server, const std::vector<Bytes> &packets)
{
    asio::io_context io;
    tcp::socket socket(io);
    // TCP is expected on the same address and port as UDP.
    socket.connect(tcp::endpoint(server.address(), server.port()));
    Bytes out;
    for (const auto &packet : packets) {
        put16(out, static_cast<std::uint16_t>(packet.size()));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    // Everything goes in one write, so the server has to split several length-prefixed messages
    // out of one read.
    asio::write(socket, asio::buffer(out));
    std::vector<Reply> replies;
    // Replies are read in the order of the queries; asio::read blocks until the buffer is full and
    // throws if the connection ends first.
    for (std::size_t i = 0; i < packets.size(); ++i) {
        std::array<std::uint8_t, 2> length{};
        asio::read(socket, asio::buffer(length));
        // The two-byte prefix is big-endian, like put16.
        Bytes answer(std::size_t(length[0]) << 8 | length[1]);
        asio::read(socket, asio::buffer(answer));
        replies.push_back(readReply(answer));
    }
    return replies;
}

// Whether this test can bind `endpoint` itself, that is whether nothing else holds it.
bool canBind(const udp::endpoint &endpoint)
{
    // A fresh socket; bind with an error_code reports failure instead of throwing, and the socket
    // is closed on return.
    asio::io_context io;
    udp::socket socket(io, endpoint.protocol());
    error_code ec;
    socket.bind(endpoint, ec);
    return !ec;
}

nlohmann::json profile(const std::string &listen)
{
    auto many = nlohmann::json::array();
    for (int i = 1; i <= 60; ++i)
        many.push_back("127.0.1." + std::to_string(i));
    return {{"hosts", {{"router.test", {"127.0.0.53", "::1"}}, {"many.test", many}}},
            {"dns", {{"enable", true}, {"listen", listen}}}};
}

// The standard DNS rcodes: NOERROR, FORMERR and NXDOMAIN.
constexpr int noError = 0, formatError = 1, nameError = 3;

} // namespace

// The names answered here come from the hosts entries and /etc/hosts ("localhost"): no lookup leaves the machine.
TEST(DnsListener, AnswersFromHostsAndTheSystemOnLoopbackOnly)
{
    // Port 0 lets the system pick a free port; the engine reports the one it bound.
    EngineFixture fixture(profile("0.0.0.0:0"));
    auto server = fixture.engine().dnsEndpoint();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->address(), asio::ip::address_v4::loopback()) << "0.0.0.0 without allow-lan";
    EXPECT_TRUE(canBind(udp::endpoint(asio::ip::make_address("127.0.0.2"), server->port())))
        << "not bound to every address";

    DnsClient client(*server);
    auto hosts = client.ask(query(1, "Router.Test", dns::typeA));
    ASSERT_TRUE(hosts);
    EXPECT_EQ(hosts->id, 1);
    EXPECT_EQ(hosts->rcode(), noError);
    // Only the IPv4 entry of router.test answers an A query; ::1 is left out.
    EXPECT_EQ(hosts->addresses, std::vector<std::string>{"127.0.0.53"});
    ASSERT_EQ(hosts->ttls.size(), 1u);
    EXPECT_GT(hosts->ttls[0], 0u);
    EXPECT_LE(hosts->ttls[0], 60u);

    auto localhost = client.ask(query(2, "localhost", dns::typeA));
    ASSERT_TRUE(localhost);
    EXPECT_EQ(localhost->rcode(), noError);
    EXPECT_EQ(localhost->addresses, std::vector<std::string>{"127.0.0.1"});

    auto aaaa = client.ask(query(3, "router.test", dns::typeAaaa));
    ASSERT_TRUE(aaaa);
    // The profile leaves ipv6 off, so AAAA gets NOERROR with no records but still echoes the
    // question.
    EXPECT_EQ(aaaa->rcode(), noError) << "AAAA with ipv6 off: an empty answer";
    EXPECT_TRUE(aaaa->addresses.empty());
    EXPECT_EQ(aaaa->questions, 1);

    // Type 15 is MX; a name that exists but has no records of this type gets an empty NOERROR
    // answer.
    auto mx = client.ask(query(4, "router.test", 15));
    ASSERT_TRUE(mx);
    EXPECT_EQ(mx->rcode(), noError);
    EXPECT_TRUE(mx->addresses.empty());

    auto oddName = client.ask(query(5, std::vector<std::string>{"no such", "test"}, dns::typeA));
    ASSERT_TRUE(oddName);
    EXPECT_EQ(oddName->rcode(), nameError) << "a name no host can have is not looked up";

    // Garbage: nothing for what has no header, FORMERR for a broken question, and the next query is answered.
    client.send({0xde, 0xad, 0xbe, 0xef});
    // Flags 0xFFFF set QR, so like the "a response" case this packet is dropped. Had either
    // garbage packet been answered, the next receive would read that reply and fail the id check.
    client.send(Bytes(600, 0xff));
    auto broken = header(6, 0x0100, 1);
    broken.insert(broken.end(), {0xC0, 0x0C, 0, 1, 0, 1});
    auto formErr = client.ask(broken);
    ASSERT_TRUE(formErr);
    EXPECT_EQ(formErr->id, 6);
    EXPECT_EQ(formErr->rcode(), formatError);
    auto after = client.ask(query(7, "router.test", dns::typeA));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, 7);
    EXPECT_EQ(after->addresses, std::vector<std::string>{"127.0.0.53"});

    // Sixty A records need 972 bytes: truncated over plain UDP, whole over TCP on the same port.
    auto udpMany = client.ask(query(8, "many.test", dns::typeA));
    ASSERT_TRUE(udpMany);
    EXPECT_TRUE(udpMany->truncated());
    EXPECT_LT(udpMany->addresses.size(), 60u);
    // Several queries may share one connection.
    auto overTcp = askOverTcp(*server, {query(9, "many.test", dns::typeA), query(11, "router.test", dns::typeA)});
    ASSERT_EQ(overTcp.size(), 2u);
    EXPECT_EQ(overTcp[0].id, 9);
    EXPECT_FALSE(overTcp[0].truncated());
    EXPECT_EQ(overTcp[0].addresses.size(), 60u);
    EXPECT_EQ(overTcp[1].id, 11);
    EXPECT_EQ(overTcp[1].addresses, std::vector<std::string>{"127.0.0.53"});
    auto ednsMany = client.ask(query(10, "many.test", dns::typeA, 4096));
    ASSERT_TRUE(ednsMany);
    EXPECT_FALSE(ednsMany->truncated()) << "EDNS0 asks for more than 512 bytes";
    EXPECT_EQ(ednsMany->addresses.size(), 60u);
}

TEST(DnsListener, FollowsTheSettingsAndTheListenerSwitch)
{
    EngineFixture fixture(profile("127.0.0.2:0"));
    auto &engine = fixture.engine();
    ASSERT_TRUE(engine.dnsEndpoint());
    EXPECT_EQ(engine.dnsEndpoint()->address().to_string(), "127.0.0.1") << "the host is kept only with allow-lan";

    auto lan = profile("127.0.0.2:0");
    lan["allow-lan"] = true;
    lan["bind-address"] = "127.0.0.1"; // the other listeners stay on loopback too
    lan["ipv6"] = true;
    lan["dns"]["ipv6"] = true;
    // apply returns an empty string on success and an error text otherwise.
    ASSERT_EQ(fixture.apply(lan), "");
    auto server = engine.dnsEndpoint();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->address().to_string(), "127.0.0.2") << "rebound with allow-lan";
    DnsClient client(*server);
    auto aaaa = client.ask(query(1, "router.test", dns::typeAaaa));
    ASSERT_TRUE(aaaa);
    EXPECT_EQ(aaaa->addresses, std::vector<std::string>{"::1"}) << "AAAA with ipv6 on";

    engine.stopListener();
    // After stopListener no DNS endpoint is reported.
    EXPECT_FALSE(engine.dnsEndpoint());
    EXPECT_TRUE(canBind(*server)) << "the port is free after stopListener";
    asio::io_context io;
    tcp::socket probe(io);
    error_code refused;
    // The error_code overload of connect reports the refusal instead of throwing.
    probe.connect(tcp::endpoint(server->address(), server->port()), refused);
    EXPECT_TRUE(refused) << "nothing accepts TCP either";

    ASSERT_TRUE(engine.startListener());
    // The endpoint is read again, since a port picked from 0 can differ after a restart.
    server = engine.dnsEndpoint();
    ASSERT_TRUE(server);
    DnsClient again(*server);
    auto answered = again.ask(query(2, "router.test", dns::typeA));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->addresses, std::vector<std::string>{"127.0.0.53"});

    auto off = profile("127.0.0.2:0");
    off["dns"]["enable"] = false;
    ASSERT_EQ(fixture.apply(off), "");
    EXPECT_FALSE(engine.dnsEndpoint()) << "disabled while the other listeners run";
    // A non-zero mixed port shows that the proxy listeners still run.
    EXPECT_NE(engine.mixedPort(), 0);

    auto bad = profile("nowhere:53");
    bad["allow-lan"] = true;
    bad["bind-address"] = "127.0.0.1";
    // The unresolvable host only reaches the DNS address check because allow-lan keeps the host.
    EXPECT_NE(fixture.apply(bad).find("nowhere:53"), std::string::npos) << "refused, naming the address";
}

namespace {

// A listener on loopback whose UDP socket worker threads read, the control context running on a thread of its
// own. Its context answers other types than A at once, with an empty answer.
class ListenerOnWorkers
{
public:
    // Members are built in declaration order, so the control thread is running before the listener
    // is made. The constructor body then sets the context and binds a free loopback port. Members
    // are destroyed in reverse order: the listener, the workers, then the jthread joins, then the
    // guard and the control context.
    explicit ListenerOnWorkers(std::size_t workerCount) : workers(workerCount)
    {
        listener.setContext(std::make_shared<DnsContext>());
        listener.listen(udp::endpoint(asio::ip::address_v4::loopback(), 0));
    }
    ~ListenerOnWorkers()
    {
        listener.stop(); // while the control thread runs: it closes the sockets bound there
        // Without this stop, run would not return while the guard holds work, and the jthread's
        // join would block forever.
        control.stop();
    }

    asio::io_context control;
    // Keeps control.run from returning while the control context has nothing queued.
    asio::executor_work_guard<asio::io_context::executor_type> guard{control.get_executor()};
    std::jthread controlThread{[this] { control.run(); }};
    // The pool that reads the UDP socket, with one context per worker.
    IoContextPool workers;
    DnsListener listener{control, &workers};
};

} // namespace

// The UDP socket is read by more than one worker: queries are answered while one of them is busy.
TEST(DnsListener, ABusyWorkerLeavesTheQueriesToAnother)
{
    // Four workers, one of which is about to be blocked.
    ListenerOnWorkers fixture(4);
    auto server = fixture.listener.endpoint();
    ASSERT_TRUE(server);

    std::promise<void> release;
    // Worker 0 blocks until the promise is set, so queries must be served by the other three.
    asio::post(fixture.workers.at(0), [done = release.get_future()]() mutable { done.wait(); });
    // Released however the test ends, before the listener closes its sockets on that worker.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void *) { release.set_value(); });
    for (std::uint16_t id = 1; id <= 16; ++id) {
        DnsClient client(*server); // a port of its own each
        // Type 15 is answered at once by the default context, so every reply should be NOERROR
        // without a lookup.
        auto reply = client.ask(query(id, "busy.test", 15));
        ASSERT_TRUE(reply) << "query " << id << " waits for the busy worker";
        EXPECT_EQ(reply->id, id);
        EXPECT_EQ(reply->rcode(), noError);
    }
}

#if defined(__linux__)
namespace {

// How often a thread went to sleep of its own accord: once for each time it was woken.
long voluntarySwitches(pid_t thread)
{
    // Each thread has its own status file under /proc/self/task; std::stol skips the tab after the
    // colon. The result is -1 if the file or the line is missing.
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

} // namespace

// Workers read the UDP socket; the control thread, which bound it, is not woken by every query.
TEST(DnsListener, QueriesLeaveTheControlThreadAsleep)
{
    ListenerOnWorkers fixture(2);
    auto server = fixture.listener.endpoint();
    ASSERT_TRUE(server);
    std::promise<pid_t> controlId;
    // gettid runs on the control thread itself to get its kernel id for /proc.
    asio::post(fixture.control, [&] { controlId.set_value(::gettid()); });
    const auto controlTid = controlId.get_future().get();

    DnsClient client(*server);
    // The count is taken after the client exists, so only the queries are measured.
    const auto before = voluntarySwitches(controlTid);
    ASSERT_GE(before, 0);
    constexpr int queries = 50;
    for (std::uint16_t id = 1; id <= queries; ++id) {
        auto reply = client.ask(query(id, "quiet.test", 15));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->id, id);
    }
    // queries / 5 allows fewer than 10 wake-ups for 50 queries, well below one per query.
    EXPECT_LT(voluntarySwitches(controlTid) - before, queries / 5) << "the control thread woke for the queries";
}
#endif

// Another resolver holding the DNS port must not take the proxy ports down with it.
TEST(DnsListener, ATakenPortLeavesTheProxyListenersServing)
{
    asio::io_context io;
    // This socket holds a free loopback UDP port for the whole test, so the engine's DNS bind on
    // it fails.
    udp::socket holder(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto taken = holder.local_endpoint().port();

    EngineFixture fixture(profile("127.0.0.1:" + std::to_string(taken)));
    // The DNS listener fails to bind, while the mixed port shows the proxy listeners still
    // started.
    EXPECT_FALSE(fixture.engine().dnsEndpoint());
    EXPECT_NE(fixture.engine().mixedPort(), 0);
    fixture.engine().stopListener();
    EXPECT_TRUE(fixture.engine().startListener()) << "the DNS listener's failure is logged, not the start's";
    EXPECT_NE(fixture.engine().mixedPort(), 0);
}
