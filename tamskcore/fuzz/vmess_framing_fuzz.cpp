// The vmess body as the client reads a server's bytes: the sealed response header, then chunks of a 2-byte length
// and a (sealed) payload, in each body security. The input's chunks are sealed here with the session's keys, so the
// fuzzer reaches the framing behind the tags; optionally one bit of the sealed stream is flipped. The raw input is
// also read as a response header and as chunks, as an attacker's server would send them.
//
// Input: security, bit to flip (2 bytes, 0: none), then payloads each preceded by a 1-byte size.

#include "net/protocol/vmess_codec.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace tamsk::net;

constexpr std::array<VmessSecurity, 3> securities{VmessSecurity::aes128Gcm, VmessSecurity::chacha20Poly1305,
                                                  VmessSecurity::none};

VmessKey filled(std::uint8_t value)
{
    VmessKey key;
    key.fill(value);
    return key;
}

// Reads chunks from `bytes` until they end, run short or fail; appends the opened payloads to `out`.
bool readChunks(VmessChunkCipher &reader, std::span<const std::uint8_t> bytes, std::vector<std::uint8_t> &out)
{
    std::vector<std::uint8_t> payload(VmessChunkCipher::maxPayload + 64);
    while (bytes.size() >= VmessChunkCipher::lengthSize) {
        const auto body = reader.bodySize(bytes.first<VmessChunkCipher::lengthSize>());
        if (!body)
            return false;
        bytes = bytes.subspan(VmessChunkCipher::lengthSize);
        if (bytes.size() < *body)
            return true; // the rest has not arrived
        if (*body - reader.overhead() > payload.size())
            return false;
        if (!reader.openChunk(bytes.first(*body), payload.data()))
            return false;
        out.insert(out.end(), payload.begin(), payload.begin() + std::ptrdiff_t(*body - reader.overhead()));
        bytes = bytes.subspan(*body);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const VmessSecurity security = securities[data[0] % securities.size()];
    const std::size_t flip = std::size_t(data[1]) << 8 | data[2];
    const std::span<const std::uint8_t> input(data + 3, size - 3);
    const VmessKey key = filled(0x11);
    const VmessKey iv = filled(0x22);

    // What an attacker's server sends, read as it comes.
    openVmessResponseHeader(key, iv, 0x5a, input);
    {
        VmessChunkCipher reader(security, key, iv, false);
        std::vector<std::uint8_t> opened;
        readChunks(reader, input, opened);
    }

    // Chunks sealed with the session's keys, then read back.
    VmessChunkCipher writer(security, key, iv, true);
    std::vector<std::uint8_t> sealed;
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> chunk(VmessChunkCipher::lengthSize + VmessChunkCipher::maxPayload + 64);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t wanted = std::max<std::size_t>(1, input[at]);
        const auto payload = input.subspan(at + 1, std::min(wanted, input.size() - at - 1));
        at += 1 + payload.size();
        if (payload.empty())
            break;
        const std::size_t written = writer.sealChunk(payload, chunk.data());
        sealed.insert(sealed.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(written));
        sent.insert(sent.end(), payload.begin(), payload.end());
    }
    const bool flipped = flip != 0 && flip - 1 < sealed.size() * 8;
    if (flipped)
        sealed[(flip - 1) / 8] ^= std::uint8_t(1U << ((flip - 1) % 8));

    VmessChunkCipher reader(security, key, iv, false);
    std::vector<std::uint8_t> opened;
    const bool intact = readChunks(reader, sealed, opened);
    // Unflipped chunks always come back whole and equal.
    if (!flipped && (!intact || opened != sent))
        std::abort();
    return 0;
}
