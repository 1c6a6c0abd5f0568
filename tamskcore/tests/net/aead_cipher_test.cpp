/*
 * Exercises the shadowsocks AEAD layer from the key up: suite lookup by name, the master key
 * against OpenSSL's EVP_BytesToKey, subkeys sealing and opening chunks, and whole UDP packets.
 * ShadowsocksStream is then run over a loopback TCP pair. The stream tests build or parse the wire
 * by hand with AeadCrypter, so the framing is checked apart from the stream's own code. On the
 * wire come a salt, then per chunk a sealed two-byte big-endian length (2 + 16-byte tag = 18
 * bytes) and the sealed payload (size + 16). The last test runs two streams against each other,
 * one reading the target address as a server would.
 */
#include "net/io/tcp_stream.h"
#include "net/outbound/shadowsocks_packet.h"
#include "net/outbound/shadowsocks_stream.h"
#include "net/protocol/aead_cipher.h"
#include "net/protocol/socks_address.h"

#include "support/test_servers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <future>

using namespace tamsk::net;

namespace {

// These are the three AEAD ciphers every per-cipher loop runs over.
const std::vector<std::string> cipherNames{"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"};

} // namespace

TEST(AeadCipher, KnowsOnlyTheAeadCiphersOfTheFamily)
{
    // Key sizes of 16 and 32 bytes follow the cipher names, and chacha20-ietf-poly1305 takes a
    // 32-byte salt.
    EXPECT_EQ(AeadSuite::fromName("aes-128-gcm")->keySize, 16u);
    EXPECT_EQ(AeadSuite::fromName("aes-256-gcm")->keySize, 32u);
    EXPECT_EQ(AeadSuite::fromName("chacha20-ietf-poly1305")->saltSize, 32u);
    // Non-AEAD names give an empty result rather than a suite.
    EXPECT_FALSE(AeadSuite::fromName("aes-256-cfb"));
    EXPECT_FALSE(AeadSuite::fromName("rc4-md5"));
}

TEST(AeadCipher, MasterKeyEqualsOpenSslBytesToKey)
{
    // EVP_BytesToKey runs with MD5, no salt and one round. The AES-CFB cipher only sets the key
    // length, 16 or 32, and the IV it fills is discarded.
    for (std::size_t size : {16u, 32u}) {
        std::vector<unsigned char> expected(size), iv(16);
        std::string password = "correct horse battery staple";
        EVP_BytesToKey(size == 16 ? EVP_aes_128_cfb() : EVP_aes_256_cfb(), EVP_md5(), nullptr,
                       reinterpret_cast<const unsigned char *>(password.data()), static_cast<int>(password.size()), 1,
                       expected.data(), iv.data());
        EXPECT_EQ(deriveMasterKey(password, size), expected) << size;
    }
}

TEST(AeadCipher, SealedChunksOpenOnlyInOrderAndUntouched)
{
    for (const auto &name : cipherNames) {
        auto suite = *AeadSuite::fromName(name);
        // The subkey comes from the master key and a salt of saltSize bytes, all equal to 7. It
        // must come out at the suite's key size.
        auto key = deriveSubkey(deriveMasterKey("pw", suite.keySize), std::vector<std::uint8_t>(suite.saltSize, 7));
        ASSERT_EQ(key.size(), suite.keySize);
        AeadCrypter sealer(suite, key, true);
        std::vector<std::uint8_t> plain{'h', 'e', 'l', 'l', 'o'};
        // Each sealed output is the plaintext plus a 16-byte tag: 5 + 16 = 21 bytes.
        std::vector<std::uint8_t> first(plain.size() + 16), second(plain.size() + 16);
        sealer.seal(plain, first.data());
        sealer.seal(plain, second.data());
        // The same plaintext sealed twice must differ, because each seal uses the next nonce.
        EXPECT_NE(first, second) << "the nonce must advance";

        AeadCrypter opener(suite, key, false);
        std::vector<std::uint8_t> out(plain.size());
        // The opener's nonce starts where the sealer's did, so the first sealed chunk opens first.
        ASSERT_TRUE(opener.open(first, out.data())) << name;
        EXPECT_EQ(out, plain);
        auto tampered = second;
        // One flipped bit in the ciphertext must fail authentication.
        tampered[0] ^= 1;
        EXPECT_FALSE(opener.open(tampered, out.data())) << name;
    }
}

TEST(ShadowsocksPacket, RoundTripsAndRefusesForgeries)
{
    for (const auto &name : cipherNames) {
        auto suite = *AeadSuite::fromName(name);
        auto key = deriveMasterKey("secret", suite.keySize);
        std::vector<std::uint8_t> payload(1200, 0x5a);
        auto target = Destination::fromHost("example.com", 53);
        // One datagram carries the target example.com:53 and a 1200-byte payload. The same buffer
        // is passed to every open call below.
        auto datagram = sealShadowsocksPacket(suite, key, target, payload);
        std::vector<std::uint8_t> buffer;
        auto opened = openShadowsocksPacket(suite, key, datagram, buffer);
        ASSERT_TRUE(opened) << name;
        EXPECT_EQ(opened->address, target);
        EXPECT_EQ(std::vector<std::uint8_t>(opened->payload.begin(), opened->payload.end()), payload);

        // A flipped middle bit, a key from another password, and a ten-byte datagram must each
        // give an empty result.
        datagram[datagram.size() / 2] ^= 0x80;
        EXPECT_FALSE(openShadowsocksPacket(suite, key, datagram, buffer)) << name;
        EXPECT_FALSE(openShadowsocksPacket(suite, deriveMasterKey("other", suite.keySize),
                                           sealShadowsocksPacket(suite, key, target, payload), buffer));
        EXPECT_FALSE(openShadowsocksPacket(suite, key, std::vector<std::uint8_t>(10), buffer));
    }
}

// The client stream's framing, read back with the primitives: salt, then chunks of at most 0x3FFF bytes, the
// first carrying the target address.
TEST(ShadowsocksStream, FramesTheAddressAndLargeWritesInBoundedChunks)
{
    auto suite = *AeadSuite::fromName("aes-256-gcm");
    // ShadowsocksStream takes the master key as a shared pointer to const bytes.
    auto master = std::make_shared<const std::vector<std::uint8_t>>(deriveMasterKey("pw", suite.keySize));
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket server(io);
    std::vector<std::uint8_t> payload(40000);
    // Byte i is i*7 mod 256, so lost, repeated or reordered bytes break the final comparison.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);

    // The client coroutine runs on runner, while the main thread accepts and reads with blocking
    // calls.
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            tcp::socket client(io);
            co_await client.async_connect(acceptor.local_endpoint(), use_awaitable);
            StreamPtr plain = std::make_shared<TcpStream>(std::move(client));
            auto stream = std::make_shared<ShadowsocksStream>(plain, suite, master);
            const auto target = Destination::fromHost("target.example", 443);
            co_await stream->start(target);
            co_await writeAll(*stream, asio::buffer(payload));
            // shutdownWrite gives the server EOF and ends its read loop. The 200 ms wait keeps the
            // stream alive meanwhile, then the coroutine ends and io.run returns.
            stream->shutdownWrite();
            asio::steady_timer linger(io, std::chrono::milliseconds(200));
            co_await linger.async_wait(use_awaitable);
        },
        asio::detached);
    std::thread runner([&] { io.run(); });
    acceptor.accept(server);
    std::vector<std::uint8_t> wire;
    error_code ec;
    std::vector<std::uint8_t> chunk(65536);
    for (;;) {
        // Collects every byte until EOF or an error, the raw wire as the target server would see
        // it.
        auto n = server.read_some(asio::buffer(chunk), ec);
        if (ec)
            break;
        wire.insert(wire.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    runner.join();

    ASSERT_GT(wire.size(), suite.saltSize);
    std::span<const std::uint8_t> salt(wire.data(), suite.saltSize);
    // The first saltSize bytes are the client's salt, and the subkey derived from it opens every
    // chunk in order.
    AeadCrypter opener(suite, deriveSubkey(*master, salt), false);
    std::size_t offset = suite.saltSize;
    std::vector<std::vector<std::uint8_t>> chunks;
    while (offset < wire.size()) {
        std::uint8_t length[2];
        // The length header is 2 bytes plus a 16-byte tag, read big-endian once opened.
        ASSERT_TRUE(opener.open({wire.data() + offset, 18}, length));
        std::size_t size = (length[0] << 8) | length[1];
        EXPECT_LE(size, 0x3FFFu);
        offset += 18;
        std::vector<std::uint8_t> plain(size);
        ASSERT_TRUE(opener.open({wire.data() + offset, size + 16}, plain.data()));
        offset += size + 16;
        chunks.push_back(plain);
    }
    // 40000 bytes need at least three chunks of at most 16383 (16383 + 16383 + 7234). With the
    // address chunk, that makes four or more.
    ASSERT_GE(chunks.size(), 4u);
    // The first chunk holds only the target address, and the remaining chunks concatenate back to
    // the payload.
    auto address = parseSocksAddress(chunks.front());
    ASSERT_EQ(address.status, SocksAddressParse::Status::complete);
    EXPECT_EQ(address.destination, Destination::fromHost("target.example", 443));
    std::vector<std::uint8_t> received;
    for (std::size_t i = 1; i < chunks.size(); ++i)
        received.insert(received.end(), chunks[i].begin(), chunks[i].end());
    EXPECT_EQ(received, payload);
}

// The server's chunks, read back through the client stream: whatever has arrived is opened in one read until the
// buffer is full (a streaming reader keeps getting full buffers), and a chunk that does not fit is delivered
// over the next reads.
TEST(ShadowsocksStream, FillsTheBufferFromEveryArrivedChunk)
{
    auto suite = *AeadSuite::fromName("aes-128-gcm");
    auto master = std::make_shared<const std::vector<std::uint8_t>>(deriveMasterKey("pw", suite.keySize));
    // This salt is written ahead of the chunks, as the server side of a connection would send it.
    std::vector<std::uint8_t> salt(suite.saltSize, 0x5a);
    AeadCrypter sealer(suite, deriveSubkey(*master, salt), true);
    std::vector<std::uint8_t> wire = salt;
    std::vector<std::uint8_t> payload;
    // The four chunks total 1000 + 16383 + 5 + 3000 = 20388 bytes, including one of the largest
    // allowed size.
    for (std::size_t size : {1000u, 0x3FFFu, 5u, 3000u}) {
        std::vector<std::uint8_t> plain(size);
        for (auto &byte : plain)
            byte = static_cast<std::uint8_t>(payload.size() + (&byte - plain.data()) * 13);
        payload.insert(payload.end(), plain.begin(), plain.end());
        std::uint8_t length[2] = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xff)};
        // On the wire a chunk is the 2-byte length plus its tag, then size bytes plus their tag.
        std::vector<std::uint8_t> sealed(2 + 16 + size + 16);
        sealer.seal(length, sealed.data());
        sealer.seal(plain, sealed.data() + 18);
        wire.insert(wire.end(), sealed.begin(), sealed.end());
    }

    // With 17000 the reads are 17000 then 3388. With 4096 they are four of 4096 then 4004, and
    // with 64 KiB a single read takes all 20388 bytes.
    for (std::size_t bufferSize : {std::size_t(64 * 1024), std::size_t(100), std::size_t(4096), std::size_t(17000)}) {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        tcp::socket client(io);
        client.connect(acceptor.local_endpoint());
        tcp::socket server = acceptor.accept();
        // The whole wire is written and the send side shut before reading starts, so every chunk
        // has arrived and the stream ends in EOF.
        asio::write(server, asio::buffer(wire));
        server.shutdown(tcp::socket::shutdown_send);

        std::vector<std::size_t> reads;
        std::vector<std::uint8_t> received;
        asio::co_spawn(
            io,
            [&]() -> awaitable<void> {
                ShadowsocksStream stream(std::make_shared<TcpStream>(std::move(client)), suite, master);
                std::vector<std::uint8_t> buffer(bufferSize);
                for (;;) {
                    auto [ec, n] = co_await stream.readSome(asio::buffer(buffer));
                    if (ec)
                        break;
                    reads.push_back(n);
                    received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
                }
            },
            asio::detached);
        io.run();
        EXPECT_EQ(received, payload) << bufferSize;
        ASSERT_FALSE(reads.empty());
        // Every read but the last must fill the buffer, even across chunk boundaries.
        for (std::size_t i = 0; i + 1 < reads.size(); ++i)
            EXPECT_EQ(reads[i], bufferSize) << "read " << i << " of buffers of " << bufferSize;
        EXPECT_LE(reads.back(), bufferSize);
        if (bufferSize > payload.size()) {
            EXPECT_EQ(reads.size(), 1u) << "all four chunks in one read";
        }
    }
}

// Both ends built on the stream: the server reads the target from the client's first chunk and sends its own
// salt with its first write.
TEST(ShadowsocksStream, ServesAClientOfItsOwn)
{
    auto suite = *AeadSuite::fromName("chacha20-ietf-poly1305");
    auto master = std::make_shared<const std::vector<std::uint8_t>>(deriveMasterKey("pw", suite.keySize));
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();
    // 70000 bytes take five chunks of at most 16383, so the server's reads cross chunk boundaries.
    const std::string request(70000, 'q');
    const std::string answer = "answer";
    Destination target;
    std::string requestReceived;
    std::string answerReceived;

    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            ShadowsocksStream stream(std::make_shared<TcpStream>(std::move(server)), suite, master);
            // Type, length byte, a 255-byte name and a 2-byte port fit in 4 + 255 + 2 bytes, room
            // for the largest address.
            std::array<std::uint8_t, 4 + 255 + 2> address{};
            // Two bytes are enough for socksAddressSize: the type and, for a domain, its length
            // byte. The rest is read once the size is known.
            co_await readExactly(stream, asio::buffer(address.data(), 2));
            const auto size = socksAddressSize({address.data(), 2});
            co_await readExactly(stream, asio::buffer(address.data() + 2, size - 2));
            target = parseSocksAddress({address.data(), size}).destination;
            requestReceived.resize(request.size());
            // Reads exactly the request's length, because the client never shuts its write side
            // and EOF would not come.
            co_await readExactly(stream, asio::buffer(requestReceived));
            co_await writeAll(stream, asio::buffer(answer));
            // The first write also carries the server's salt. shutdownWrite then lets the client's
            // read loop end on EOF.
            stream.shutdownWrite();
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            ShadowsocksStream stream(std::make_shared<TcpStream>(std::move(client)), suite, master);
            // start sends the salt and the target-address chunk ahead of any data.
            co_await stream.start(Destination::fromHost("target.example", 8443));
            co_await writeAll(stream, asio::buffer(request));
            std::array<char, 64> buffer{};
            for (;;) {
                auto [ec, n] = co_await stream.readSome(asio::buffer(buffer));
                if (ec)
                    break;
                answerReceived.append(buffer.data(), n);
            }
        },
        asio::detached);
    // Both coroutines share one single-threaded context, so they interleave only at their co_await
    // points.
    io.run();
    EXPECT_EQ(target, Destination::fromHost("target.example", 8443));
    EXPECT_EQ(requestReceived, request);
    EXPECT_EQ(answerReceived, answer);
}
