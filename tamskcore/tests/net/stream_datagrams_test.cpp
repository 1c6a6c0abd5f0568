// UDP carried inside a stream (trojan packets, vless length-prefixed datagrams, vmess chunks): every size a datagram
// can have, the stream's reads cut at any offset, a stream that ends inside a datagram or carries one that cannot be
// read.

#include "support/chunked_stream.h"

#include "net/io/net_error.h"
#include "net/outbound/trojan_packet_conn.h"
#include "net/outbound/vless_datagram_session.h"
#include "net/outbound/vmess_stream.h"
#include "net/protocol/length_prefixed.h"
#include "net/protocol/trojan_codec.h"
#include "net/protocol/uuid.h"
#include "net/protocol/vmess_codec.h"

#include <gtest/gtest.h>

#include <set>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::size_t datagramSizes[] = {0, 1, 2, 255, 256, 2037, 2048, 8000, 16383, 16384, 16385, 65507, 65535};

Bytes payloadOf(std::size_t size, std::uint8_t seed)
{
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i)
        payload[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return payload;
}

// Where the stream's reads are cut: every offset of a short stream; of a long one, every offset around the
// datagrams' heads and ends and a stride through their payloads.
std::vector<std::set<std::size_t>> cutsFor(std::size_t total, const std::vector<std::size_t> &boundaries)
{
    std::set<std::size_t> offsets;
    if (total <= 4200) {
        for (std::size_t at = 1; at < total; ++at)
            offsets.insert(at);
    } else {
        for (auto boundary : boundaries)
            for (std::size_t at = boundary > 24 ? boundary - 24 : 1; at < std::min(total, boundary + 24); ++at)
                offsets.insert(at);
        for (std::size_t at = 1; at < total; at += 997)
            offsets.insert(at);
    }
    std::vector<std::set<std::size_t>> cuts;
    for (auto at : offsets)
        cuts.push_back({at});
    std::set<std::size_t> everyByte;
    for (std::size_t at = 1; at < total; ++at)
        everyByte.insert(at);
    cuts.push_back(std::move(everyByte));
    return cuts;
}

template <typename Function>
void runOnce(Function function)
{
    asio::io_context io;
    asio::co_spawn(io, function(io.get_executor()), asio::detached);
    io.run();
}

struct Received
{
    error_code error;
    Destination from;
    Bytes payload;
};

const auto reopenedFrom = Destination::fromHost("127.0.0.1", 7);

// A trojan connection over `stream` whose next session (opened by a send) carries one datagram of 5 bytes; the
// sessions it opens are counted in `opened`.
std::unique_ptr<TrojanPacketConn> trojanConnection(std::shared_ptr<ChunkedStream> stream, int &opened)
{
    auto executor = stream->executor();
    auto open = [executor, &opened]() -> awaitable<StreamPtr> {
        ++opened;
        Bytes answer;
        appendTrojanPacket(answer, reopenedFrom, payloadOf(5, 7));
        co_return std::make_shared<ChunkedStream>(executor, std::move(answer), std::vector<std::size_t>{});
    };
    return std::make_unique<TrojanPacketConn>(std::move(stream), open, "trojan", nullptr);
}

// Receives as its association does (wait, then receive) until the session is lost; then checks that the lost
// stream is not read again and that the next datagram sent opens a new session, whose datagram comes.
awaitable<std::vector<Received>> receiveUntilLoss(TrojanPacketConn &connection, ChunkedStream &stream,
                                                  const int &opened)
{
    std::vector<Received> received;
    Bytes buffer(65535);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(co_await connection.waitReadable()) << "only a closed connection fails";
        auto [ec, from, n] = co_await connection.receive(buffer);
        received.push_back({ec, from, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n))});
        if (ec)
            break;
    }
    const auto readsAtLoss = stream.reads;
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(co_await connection.send(reopenedFrom, payloadOf(3, 0)));
    EXPECT_EQ(opened, 1) << "the next datagram opens a new session";
    EXPECT_FALSE(co_await connection.waitReadable());
    auto [ec, from, n] = co_await connection.receive(buffer);
    EXPECT_FALSE(ec);
    EXPECT_EQ(from, reopenedFrom);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(stream.reads, readsAtLoss) << "the lost session is not read again";
    co_return received;
}

} // namespace

TEST(TrojanPacketConn, ReadsEveryDatagramSizeWhereverTheReadsAreCut)
{
    const auto first = Destination::fromHost("example.com", 53);
    const auto second = Destination::fromHost("2001:db8::1", 5353);
    for (auto size : datagramSizes) {
        const auto one = payloadOf(size, 1);
        const auto two = payloadOf(size, 2);
        Bytes bytes;
        appendTrojanPacket(bytes, first, one);
        const auto firstEnd = bytes.size();
        appendTrojanPacket(bytes, second, two);
        for (const auto &cuts : cutsFor(bytes.size(), {0, firstEnd - size, firstEnd, bytes.size() - size})) {
            runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
                auto stream = std::make_shared<ChunkedStream>(executor, bytes,
                                                              std::vector<std::size_t>(cuts.begin(), cuts.end()));
                int opened = 0;
                auto connection = trojanConnection(stream, opened);
                auto received = co_await receiveUntilLoss(*connection, *stream, opened);
                const auto where = "size " + std::to_string(size) + ", cut at " + std::to_string(*cuts.begin());
                EXPECT_EQ(received.size(), 3u) << where;
                if (received.size() != 3)
                    co_return;
                EXPECT_FALSE(received[0].error) << where;
                EXPECT_EQ(received[0].from, first) << where;
                EXPECT_TRUE(received[0].payload == one) << where;
                EXPECT_FALSE(received[1].error) << where;
                EXPECT_EQ(received[1].from, second) << where;
                EXPECT_TRUE(received[1].payload == two) << where;
                EXPECT_EQ(received[2].error, asio::error::eof) << where;
            });
        }
    }
}

// What a server that cuts a datagram to its own buffer sends: a length that claims more than follows, then
// the next packet's head. The bytes after the claimed length cannot be framed again: the session is lost (it
// used to report data waiting, for ever, and its reader spun), and the next datagram sent opens a new one.
TEST(TrojanPacketConn, LosesTheSessionOnAPacketItCannotReadAndOpensANewOne)
{
    const auto from = Destination::fromHost("127.0.0.1", 7);
    Bytes bytes;
    appendTrojanPacket(bytes, from, payloadOf(2048, 0));
    bytes.resize(bytes.size() - 11); // the server cut the payload to fit its 2,048-byte buffer
    for (int i = 0; i < 3; ++i) {
        Bytes next;
        appendTrojanPacket(next, from, payloadOf(2048, 0xFF));
        next.resize(next.size() - 11);
        bytes.insert(bytes.end(), next.begin(), next.end());
    }
    runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
        auto stream = std::make_shared<ChunkedStream>(executor, bytes, std::vector<std::size_t>{});
        int opened = 0;
        auto connection = trojanConnection(stream, opened);
        auto received = co_await receiveUntilLoss(*connection, *stream, opened);
        EXPECT_EQ(received.empty() ? error_code{} : received.back().error, NetErrc::protocolError);
    });
}

TEST(TrojanPacketConn, AStreamThatEndsInsideADatagramEndsTheSession)
{
    Bytes packet;
    appendTrojanPacket(packet, Destination::fromHost("127.0.0.1", 7), payloadOf(8000, 0));
    for (std::size_t end : {std::size_t{1}, std::size_t{9}, std::size_t{12}, std::size_t{2048}, packet.size() - 1}) {
        runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
            auto stream = std::make_shared<ChunkedStream>(executor, Bytes(packet.begin(), packet.begin() + end),
                                                          std::vector<std::size_t>{});
            int opened = 0;
            auto connection = trojanConnection(stream, opened);
            auto received = co_await receiveUntilLoss(*connection, *stream, opened);
            EXPECT_EQ(received.size(), 1u) << "cut after " << end;
            EXPECT_EQ(received.back().error, asio::error::eof) << "cut after " << end;
        });
    }
}

TEST(VlessDatagramSession, ReadsEveryDatagramSizeWhereverTheReadsAreCut)
{
    for (auto size : datagramSizes) {
        const auto one = payloadOf(size, 1);
        const auto two = payloadOf(size, 2);
        Bytes bytes = lengthPrefixed(one);
        const auto firstEnd = bytes.size();
        const auto framed = lengthPrefixed(two);
        bytes.insert(bytes.end(), framed.begin(), framed.end());
        for (const auto &cuts : cutsFor(bytes.size(), {0, firstEnd, bytes.size()})) {
            runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
                auto stream = std::make_shared<ChunkedStream>(executor, bytes,
                                                              std::vector<std::size_t>(cuts.begin(), cuts.end()));
                VlessDatagramSession session(stream);
                Bytes buffer(64 * 1024);
                const auto where = "size " + std::to_string(size) + ", cut at " + std::to_string(*cuts.begin());
                for (const auto *expected : {&one, &two}) {
                    auto [ec, n] = co_await session.receive(buffer);
                    EXPECT_FALSE(ec) << where;
                    EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)) == *expected)
                        << where;
                }
                auto [end, n] = co_await session.receive(buffer);
                EXPECT_EQ(end, asio::error::eof) << where;
            });
        }
    }
}

TEST(VlessDatagramSession, AStreamThatEndsInsideADatagramEndsTheSession)
{
    const auto framed = lengthPrefixed(payloadOf(8000, 0));
    for (std::size_t end : {std::size_t{1}, std::size_t{2}, std::size_t{2048}, framed.size() - 1}) {
        runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
            auto stream = std::make_shared<ChunkedStream>(executor, Bytes(framed.begin(), framed.begin() + end),
                                                          std::vector<std::size_t>{});
            VlessDatagramSession session(stream);
            Bytes buffer(64 * 1024);
            auto [ec, n] = co_await session.receive(buffer);
            EXPECT_EQ(ec, asio::error::eof) << "cut after " << end;
        });
    }
}

namespace {

// What a vmess server sends on a UDP session: its response header, then one sealed chunk per datagram.
struct VmessServerSide
{
    explicit VmessServerSide(VmessSecurity security)
        : request(VmessRequest::fresh(vmessCommandKey(*parseUuid("b831381d-6324-4d53-ad4f-8cda48b30811")), security,
                                      vmess_command::udp, Destination::fromHost("127.0.0.1", 53))),
          sealer(security, vmessResponseKey(request.bodyKey), vmessResponseKey(request.bodyIv), true),
          bytes(sealVmessResponseHeader(vmessResponseKey(request.bodyKey), vmessResponseKey(request.bodyIv),
                                        request.responseAuth))
    {
    }
    // Appends one datagram; the offset where its chunk starts.
    std::size_t add(std::span<const std::uint8_t> datagram)
    {
        const auto at = bytes.size();
        bytes.resize(at + VmessChunkCipher::lengthSize + datagram.size() + 16);
        bytes.resize(at + sealer.sealChunk(datagram, bytes.data() + at));
        return at;
    }

    VmessRequest request;
    VmessChunkCipher sealer;
    Bytes bytes;
};

} // namespace

// A datagram session reads exactly one chunk at a time, the largest a chunk's length can announce included (the
// empty chunk ends the direction, so there is no empty datagram).
TEST(VmessDatagramStream, ReadsEveryDatagramSizeWhereverTheReadsAreCut)
{
    for (const auto security : {VmessSecurity::aes128Gcm, VmessSecurity::chacha20Poly1305, VmessSecurity::none}) {
        for (auto size : datagramSizes) {
            if (size == 0)
                continue;
            size = std::min<std::size_t>(size, 0xFFFF - 16);
            const auto one = payloadOf(size, 1);
            const auto two = payloadOf(size, 2);
            VmessServerSide server(security);
            const auto firstAt = server.add(one);
            const auto secondAt = server.add(two);
            for (const auto &cuts : cutsFor(server.bytes.size(), {firstAt, secondAt, server.bytes.size()})) {
                runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
                    auto inner = std::make_shared<ChunkedStream>(executor, server.bytes,
                                                                 std::vector<std::size_t>(cuts.begin(), cuts.end()));
                    auto stream = std::make_shared<VmessStream>(inner, server.request, nullptr);
                    Bytes buffer(64 * 1024);
                    const auto where = "size " + std::to_string(size) + ", cut at " + std::to_string(*cuts.begin());
                    for (const auto *expected : {&one, &two}) {
                        auto [ec, n] = co_await stream->readSome(asio::buffer(buffer));
                        EXPECT_FALSE(ec) << where;
                        EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)) == *expected)
                            << where;
                    }
                    auto [end, n] = co_await stream->readSome(asio::buffer(buffer));
                    EXPECT_EQ(end, asio::error::eof) << where;
                });
            }
        }
    }
}

TEST(VmessDatagramStream, AStreamThatEndsInsideADatagramOrCarriesAForgedOneFails)
{
    VmessServerSide server(VmessSecurity::aes128Gcm);
    const auto at = server.add(payloadOf(8000, 0));
    for (std::size_t end : {at + 1, at + 2, at + 2048, server.bytes.size() - 1}) {
        runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
            auto inner = std::make_shared<ChunkedStream>(
                executor, Bytes(server.bytes.begin(), server.bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                std::vector<std::size_t>{});
            auto stream = std::make_shared<VmessStream>(inner, server.request, nullptr);
            Bytes buffer(64 * 1024);
            // A direction cut inside a chunk is a broken stream, not an orderly end: either way the session ends.
            auto [ec, n] = co_await stream->readSome(asio::buffer(buffer));
            EXPECT_TRUE(ec) << "cut after " << end;
            EXPECT_EQ(n, 0u) << "cut after " << end;
        });
    }
    auto forged = server.bytes;
    forged.back() ^= 1;
    runOnce([&](asio::any_io_executor executor) -> awaitable<void> {
        auto inner = std::make_shared<ChunkedStream>(executor, forged, std::vector<std::size_t>{});
        auto stream = std::make_shared<VmessStream>(inner, server.request, nullptr);
        Bytes buffer(64 * 1024);
        auto [ec, n] = co_await stream->readSome(asio::buffer(buffer));
        EXPECT_EQ(ec, NetErrc::protocolError);
    });
}
