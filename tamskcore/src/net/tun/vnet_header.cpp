/*
 * Converts between the ten-byte virtio net header in front of each TUN packet and the `Header`
 * struct, and builds headers for outgoing TCP segments. `read` copies the bytes into `RawHeader`
 * and maps its flags and GSO type onto `Header`, and `write` does the reverse. `unwrap` runs
 * `read` on a received buffer, rejects packets it cannot take and returns the rest behind the
 * header. `forTcpSegment` fills a `Header` that `write` then puts in front of an outgoing segment.
 */
#include "net/tun/vnet_header.h"

#include <cstring>

namespace tamsk::net::vnet {

namespace {

// struct virtio_net_hdr and its constants from <linux/virtio_net.h>, which does not compile as C++ (a member
// named "class").
struct RawHeader
{
    std::uint8_t flags;
    std::uint8_t gso_type;
    std::uint16_t hdr_len;
    std::uint16_t gso_size;
    std::uint16_t csum_start;
    std::uint16_t csum_offset;
};
// Bit values of `RawHeader::flags`; both can be set at once.
constexpr std::uint8_t flagNeedsChecksum = 1;
constexpr std::uint8_t flagDataValid = 2;
constexpr std::uint8_t gsoNone = 0;
constexpr std::uint8_t gsoTcp4 = 1;
constexpr std::uint8_t gsoTcp6 = 4;
// A bit ORed onto the GSO type rather than a type of its own; `read` masks it off before matching.
constexpr std::uint8_t gsoEcn = 0x80;

// The checksum field sits 16 bytes into the TCP header, which begins at `checksumStart`.
constexpr std::uint16_t tcpChecksumOffset = 16;

} // namespace

Header read(std::span<const std::uint8_t, headerSize> bytes)
{
    RawHeader raw;
    static_assert(sizeof raw == headerSize);
    // Copying into a local struct avoids alignment and aliasing trouble with the byte buffer; the
    // fields keep the machine's byte order and are not swapped.
    std::memcpy(&raw, bytes.data(), sizeof raw);
    Header header;
    header.checksumPending = (raw.flags & flagNeedsChecksum) != 0;
    header.checksumValid = (raw.flags & flagDataValid) != 0;
    // With the ECN bit masked, a GSO type of 0x81 still reads as tcp4.
    switch (raw.gso_type & ~gsoEcn) {
    case gsoNone:
        header.segmentation = Segmentation::none;
        break;
    case gsoTcp4:
        header.segmentation = Segmentation::tcp4;
        break;
    case gsoTcp6:
        header.segmentation = Segmentation::tcp6;
        break;
    // Any other GSO type, for example a UDP one, becomes `other`, which `unwrap` turns away.
    default:
        header.segmentation = Segmentation::other;
        break;
    }
    header.headerLength = raw.hdr_len;
    header.segmentSize = raw.gso_size;
    header.checksumStart = raw.csum_start;
    header.checksumOffset = raw.csum_offset;
    return header;
}

void write(std::span<std::uint8_t, headerSize> out, const Header &header)
{
    // Value-initialising zeroes every field, so `gso_type` and unset fields go out as zero.
    RawHeader raw{};
    raw.flags = static_cast<std::uint8_t>((header.checksumPending ? flagNeedsChecksum : 0) |
                                          (header.checksumValid ? flagDataValid : 0));
    switch (header.segmentation) {
    case Segmentation::tcp4:
        raw.gso_type = gsoTcp4;
        break;
    case Segmentation::tcp6:
        raw.gso_type = gsoTcp6;
        break;
    case Segmentation::none:
    // `other` has no GSO value to write and goes out as no segmentation.
    case Segmentation::other:
        raw.gso_type = gsoNone;
        break;
    }
    raw.hdr_len = header.headerLength;
    raw.gso_size = header.segmentSize;
    raw.csum_start = header.checksumStart;
    raw.csum_offset = header.checksumOffset;
    std::memcpy(out.data(), &raw, sizeof raw);
}

std::optional<ReceivedPacket> unwrap(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < headerSize)
        return std::nullopt;
    const auto header = read(bytes.first<headerSize>());
    if (header.segmentation == Segmentation::other)
        return std::nullopt;
    // The returned span is a view into the caller's buffer, so that buffer must stay alive while
    // the packet is used. Either flag marks the checksum as trusted.
    return ReceivedPacket{bytes.subspan(headerSize), header.checksumPending || header.checksumValid};
}

Header forTcpSegment(bool v6, std::size_t ipHeaderSize, std::size_t tcpHeaderSize, std::size_t payloadSize,
                     std::size_t mss)
{
    Header header;
    header.checksumPending = true;
    // The casts keep only the low 16 bits, so the header sizes and `mss` must fit in `uint16_t`.
    header.checksumStart = static_cast<std::uint16_t>(ipHeaderSize);
    header.checksumOffset = tcpChecksumOffset;
    header.headerLength = static_cast<std::uint16_t>(ipHeaderSize + tcpHeaderSize);
    // For example, IPv4 with a 20-byte IP header, a 20-byte TCP header, 3000 payload bytes and an
    // mss of 1460 gives checksumStart 20, headerLength 40, tcp4 and segmentSize 1460. A payload
    // equal to mss stays one segment, with segmentation none and segmentSize 0.
    if (payloadSize > mss) {
        header.segmentation = v6 ? Segmentation::tcp6 : Segmentation::tcp4;
        header.segmentSize = static_cast<std::uint16_t>(mss);
    }
    return header;
}

} // namespace tamsk::net::vnet
