/*
 * Tests WebSocketStream as a byte stream over framed server data, its client upgrade over TCP, and
 * a refused upgrade. serverFrame builds unmasked frames. readClientFrame parses one masked frame
 * off a blocking socket. PiecewiseStream replays fixed bytes cut into scripted piece sizes, so
 * frame reassembly can be checked against every kind of cut. The two socket tests run a blocking
 * server on its own thread and the client coroutine on a separate io_context. The client's
 * io_context is run before the server thread is joined, because the server only ends once the
 * client has answered its frames.
 */
#include "net/io/net_error.h"
#include "net/io/tcp_stream.h"
#include "net/protocol/websocket_frame.h"
#include "net/protocol/websocket_stream.h"
#include "support/scripted_stream.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamsk::net;

namespace {

// One frame as a server sends it: unmasked.
std::string serverFrame(std::uint8_t opcode, const std::string &payload)
{
    // The header goes into a buffer of the largest possible header size. The call returns the
    // bytes it actually wrote, and the null mask leaves the frame unmasked.
    std::uint8_t header[maxWebSocketHeaderSize];
    auto size = writeWebSocketFrameHeader(header, opcode, payload.size(), nullptr);
    return std::string(reinterpret_cast<char *>(header), size) + payload;
}

// Reads one masked client frame; returns its opcode and unmasked payload.
std::pair<std::uint8_t, std::string> readClientFrame(tcp::socket &socket)
{
    // Grows the header one byte at a time until the parser reports it complete. That way no
    // payload byte is taken from the socket before payloadSize is known.
    std::vector<std::uint8_t> bytes;
    for (;;) {
        auto parse = parseWebSocketFrameHeader(bytes);
        if (parse.status == WebSocketHeaderParse::Status::complete) {
            EXPECT_TRUE(parse.header.masked) << "a client masks every frame";
            // Reads exactly payloadSize bytes. Applying the frame's mask once more turns the
            // masked payload back into the client's bytes.
            std::vector<std::uint8_t> payload(parse.header.payloadSize);
            asio::read(socket, asio::buffer(payload));
            maskWebSocketPayload(payload, parse.header.mask);
            return {parse.header.opcode, std::string(payload.begin(), payload.end())};
        }
        std::uint8_t byte;
        asio::read(socket, asio::buffer(&byte, 1));
        bytes.push_back(byte);
    }
}

// Hands out fixed bytes in pieces of the sizes given, in turn, then the end.
class PiecewiseStream final : public fixtures::PeerlessStream
{
public:
    PiecewiseStream(asio::any_io_executor executor, std::string bytes, std::vector<std::size_t> pieces)
        : PeerlessStream(std::move(executor)), bytes_(std::move(bytes)), pieces_(std::move(pieces))
    {
    }

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override
    {
        // Once every byte has been handed out, each further read reports eof with zero bytes.
        const auto left = bytes_.size() - at_;
        if (left == 0)
            co_return IoResult{asio::error::eof, 0};
        // The size is the smallest of what is left, the caller's room and the next scripted piece.
        // The piece index moves on even when the buffer is smaller, so the rest of that piece is
        // not carried over. For example, pieces {3, 1, 7} with a 1-byte buffer give 1 byte on each
        // read. pieces_ must not be empty, because the modulo divides by its size.
        const auto n = std::min({left, buffer.size(), pieces_[next_++ % pieces_.size()]});
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        co_return IoResult{error_code{}, n};
    }

private:
    std::string bytes_;
    std::vector<std::size_t> pieces_;
    std::size_t at_ = 0;
    std::size_t next_ = 0;
};

} // namespace

// Frames of every length class, control frames among them, arrive cut at every kind of place (inside a header,
// right after one, inside a payload) and are read into buffers of odd sizes: the payloads come out whole and in
// order, and the close frame ends the stream.
TEST(WebSocketStream, PayloadsSurviveAnyCutOfTheFrames)
{
    std::string frames;
    std::string expected;
    // The sizes straddle the length encodings: up to 125 fits the first header byte, 126 to 65535
    // takes a 16-bit length, and 65536 and more take a 64-bit one.
    for (std::size_t size : {0u, 1u, 2u, 125u, 126u, 127u, 1000u, 65535u, 65536u, 70001u}) {
        std::string payload(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = static_cast<char>((expected.size() + i) * 7 % 251);
        frames += serverFrame(websocket_opcode::binary, payload);
        // A ping sits between data frames. Its payload is never added to expected, so it must not
        // show up among the bytes read.
        if (size == 126)
            frames += serverFrame(websocket_opcode::ping, "mid-stream");
        expected += payload;
    }
    // The empty close frame is what should end the stream with eof.
    frames += serverFrame(websocket_opcode::close, "");

    struct Case
    {
        std::vector<std::size_t> pieces; // the sizes the server's bytes arrive in, in turn
        std::vector<std::size_t> reads;  // the room of the reader's buffers, in turn
    };
    // {1} splits every header byte by byte. {3, 1, 7} meets reads of 1 and 3 bytes. {65537, 9}
    // offers pieces larger than any buffer. {1 << 20} delivers the whole stream, which is well
    // under 1 MiB, in a single piece.
    const std::vector<Case> cases{
        {{1}, {4096}},           {{3, 1, 7}, {1, 3}}, {{13, 2, 4093, 5}, {65536}}, {{65537, 9}, {4096, 65536, 11}},
        {{1 << 20}, {1, 65536}},
    };
    for (const auto &c : cases) {
        asio::io_context io;
        std::string received;
        error_code end;
        asio::co_spawn(
            io,
            [&]() -> awaitable<void> {
                auto inner = std::make_shared<PiecewiseStream>(io.get_executor(), frames, c.pieces);
                WebSocketStream stream(inner, {});
                // 65536 is the largest read size in the cases, so every entry of reads must stay
                // at or below it.
                std::vector<char> buffer(65536);
                for (std::size_t read = 0;; ++read) {
                    auto [ec, n] =
                        co_await stream.readSome(asio::buffer(buffer.data(), c.reads[read % c.reads.size()]));
                    // The first error ends reading. The expected end is eof, produced by the close
                    // frame.
                    if (ec) {
                        end = ec;
                        break;
                    }
                    received.append(buffer.data(), n);
                }
            },
            asio::detached);
        io.run();
        // Compared with EXPECT_TRUE so that a mismatch reports only the sizes and the first piece,
        // not the streams themselves.
        EXPECT_TRUE(received == expected)
            << "pieces of " << c.pieces.front() << ": " << received.size() << " of " << expected.size() << " bytes";
        EXPECT_EQ(end, asio::error::eof) << "pieces of " << c.pieces.front() << ": " << end.message();
    }
}

// A server on a thread plays the far side: it checks the upgrade request, answers, then speaks in small frames,
// pings in between, and closes.
TEST(WebSocketStream, UpgradesCarriesBytesAnswersPingsAndEndsAtClose)
{
    asio::io_context serverIo;
    // Port 0 lets the system pick a free loopback port, which the client learns from
    // local_endpoint.
    tcp::acceptor acceptor(serverIo, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::string requestHead;
    std::pair<std::uint8_t, std::string> upload, pong, closeReply;
    std::thread server([&] {
        tcp::socket socket(serverIo);
        acceptor.accept(socket);
        asio::streambuf head;
        // read_until can pull in bytes past the blank line. The client sends nothing more until
        // its upgrade has completed.
        asio::read_until(socket, head, "\r\n\r\n");
        requestHead.assign(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
        // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the next CRLF.
        auto keyAt = requestHead.find("Sec-WebSocket-Key: ") + 19;
        auto key = requestHead.substr(keyAt, requestHead.find("\r\n", keyAt) - keyAt);
        // The answer and the first frames in one write: bytes behind the head belong to the stream.
        auto answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " +
                      webSocketAccept(key) + "\r\n\r\n" + serverFrame(websocket_opcode::binary, "hel") +
                      serverFrame(websocket_opcode::ping, "are you there") +
                      serverFrame(websocket_opcode::binary, "lo ") + serverFrame(websocket_opcode::binary, "") +
                      serverFrame(websocket_opcode::continuation, std::string(70000, 'w'));
        asio::write(socket, asio::buffer(answer));
        // The client's upload comes first, since it is written before any reading. The pong
        // answering the ping follows it.
        upload = readClientFrame(socket);
        pong = readClientFrame(socket);
        // Sent only after the pong has arrived, so the client has already handled every earlier
        // frame. The close payload is two bytes.
        asio::write(socket, asio::buffer(serverFrame(websocket_opcode::close, std::string("\x03\xe8", 2))));
        // Only the opcode of the client's reply to close is checked.
        closeReply = readClientFrame(socket);
    });

    asio::io_context io;
    std::string received;
    error_code end;
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            tcp::socket socket(io);
            co_await socket.async_connect(acceptor.local_endpoint(), use_awaitable);
            StreamPtr plain = std::make_shared<TcpStream>(std::move(socket));
            WebSocketRequest request{"cdn.example", "/tunnel?ed=1", {{"User-Agent", "test"}}};
            // Sends the upgrade request built from host, path and extra headers, and completes
            // once the 101 answer has been read.
            auto stream = co_await WebSocketStream::connect(plain, request);
            const std::string message = "upload";
            co_await writeAll(*stream, asio::buffer(message));
            std::vector<char> buffer(4096);
            for (;;) {
                // The 70000-byte continuation payload arrives through many 4096-byte reads. The
                // ping and the empty frame add no bytes.
                auto [ec, n] = co_await stream->readSome(asio::buffer(buffer));
                if (ec) {
                    end = ec;
                    break;
                }
                received.append(buffer.data(), n);
            }
        },
        asio::detached);
    io.run();
    server.join();

    // rfind with position 0 checks that the head starts with the request line.
    EXPECT_EQ(requestHead.rfind("GET /tunnel?ed=1 HTTP/1.1\r\n", 0), 0u) << requestHead;
    EXPECT_NE(requestHead.find("Host: cdn.example\r\n"), std::string::npos) << requestHead;
    EXPECT_NE(requestHead.find("User-Agent: test\r\n"), std::string::npos) << requestHead;
    EXPECT_EQ(upload, std::make_pair(websocket_opcode::binary, std::string("upload")));
    EXPECT_EQ(pong, std::make_pair(websocket_opcode::pong, std::string("are you there")));
    EXPECT_EQ(closeReply.first, websocket_opcode::close);
    EXPECT_TRUE(received == "hello " + std::string(70000, 'w')) << received.size() << " bytes";
    EXPECT_EQ(end, asio::error::eof) << "a close frame reads as the end: " << end.message();
}

TEST(WebSocketStream, ARefusedUpgradeSaysTheStatus)
{
    asio::io_context serverIo;
    tcp::acceptor acceptor(serverIo, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::thread server([&] {
        tcp::socket socket(serverIo);
        acceptor.accept(socket);
        asio::streambuf head;
        asio::read_until(socket, head, "\r\n\r\n");
        asio::write(socket, asio::buffer(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")));
    });
    asio::io_context io;
    std::string failure;
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            tcp::socket socket(io);
            co_await socket.async_connect(acceptor.local_endpoint(), use_awaitable);
            StreamPtr plain = std::make_shared<TcpStream>(std::move(socket));
            const WebSocketRequest request{"h", "/wrong", {}};
            try {
                // A non-101 answer makes connect throw. The test expects the status to appear in
                // the message.
                co_await WebSocketStream::connect(plain, request);
            } catch (const std::exception &e) {
                failure = e.what();
            }
        },
        asio::detached);
    io.run();
    server.join();
    EXPECT_NE(failure.find("404"), std::string::npos) << failure;
}
