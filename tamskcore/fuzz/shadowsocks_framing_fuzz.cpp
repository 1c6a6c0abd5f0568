// The shadowsocks AEAD framing as the client reads a server's bytes: salt, sealed lengths and sealed payloads,
// arriving in pieces of any size and read into buffers of any size; and a UDP datagram opened. The input describes
// the frames, which are sealed here with the session key, so the fuzzer reaches the framing behind the tags;
// optionally one bit of the sealed stream is flipped.
//
// Input: suite, inner read size, reader's buffer size, bit to flip (0: none), then frames of a 2-byte length field
// (sent as given, also above 0x3FFF or 0) and as many payload bytes as the length says and the input still has.

#include "net/outbound/shadowsocks_packet.h"
#include "net/outbound/shadowsocks_stream.h"
#include "support/scripted_stream.h"

#include <array>
#include <cstdint>

namespace {

using namespace tamsk::net;

std::string sealedSession(const AeadSuite &suite, std::span<const std::uint8_t> masterKey,
                          std::span<const std::uint8_t> frames)
{
    std::vector<std::uint8_t> out(suite.saltSize, 0x5A);
    AeadCrypter sealer(suite, deriveSubkey(masterKey, out), true);
    auto seal = [&](std::span<const std::uint8_t> plain) {
        const auto at = out.size();
        out.resize(at + plain.size() + AeadSuite::tagSize);
        sealer.seal(plain, out.data() + at);
    };
    while (frames.size() >= 2) {
        const auto length = frames.first(2);
        const auto payloadSize = std::min<std::size_t>((length[0] << 8 | length[1]) & 0x3FFF, frames.size() - 2);
        seal(length);
        seal(frames.subspan(2, payloadSize));
        frames = frames.subspan(2 + payloadSize);
    }
    return {out.begin(), out.end()};
}

// Reads the whole session through the client's stream, as a relay would.
awaitable<void> readSession(StreamPtr inner, AeadSuite suite,
                            std::shared_ptr<const std::vector<std::uint8_t>> masterKey, std::size_t readSize)
{
    ShadowsocksStream stream(inner, suite, masterKey);
    std::vector<std::uint8_t> buffer(readSize);
    for (;;) {
        auto [ec, n] = co_await stream.readSome(asio::buffer(buffer));
        if (ec)
            co_return;
        if (n == 0 || n > buffer.size())
            __builtin_trap(); // a successful read delivers at least one byte, and no more than asked
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    static const std::array<const char *, 3> suiteNames{"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"};
    const auto suite = *AeadSuite::fromName(suiteNames[data[0] % suiteNames.size()]);
    const std::size_t pieceSize = 1 + data[1] * 64;
    const std::size_t readSize = 1 + data[2] * 128;
    const std::size_t flippedBit = data[3] * 13;
    const std::span<const std::uint8_t> frames{data + 4, size - 4};
    auto masterKey = std::make_shared<const std::vector<std::uint8_t>>(deriveMasterKey("fuzz", suite.keySize));

    auto session = sealedSession(suite, *masterKey, frames);
    if (flippedBit != 0 && flippedBit / 8 < session.size())
        session[flippedBit / 8] ^= static_cast<char>(1 << flippedBit % 8);
    tamsk::fuzz::runToCompletion([&](asio::any_io_executor executor) {
        return readSession(std::make_shared<tamsk::fuzz::ScriptedStream>(executor, session, pieceSize), suite,
                           masterKey, readSize);
    });

    // The same frames as one datagram: salt, then the sealed address and payload.
    std::vector<std::uint8_t> datagram(suite.saltSize, 0x33);
    AeadCrypter sealer(suite, deriveSubkey(*masterKey, datagram), true);
    datagram.resize(suite.saltSize + frames.size() + AeadSuite::tagSize);
    sealer.seal(frames, datagram.data() + suite.saltSize);
    std::vector<std::uint8_t> opened;
    if (const auto packet = openShadowsocksPacket(suite, *masterKey, datagram, opened))
        packet->address.toString();
    openShadowsocksPacket(suite, *masterKey, frames, opened);
    return 0;
}
