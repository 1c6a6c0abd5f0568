#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The header (struct virtio_net_hdr, in the machine's byte order) in front of every packet of a TUN device opened
// with IFF_VNET_HDR. Through it the kernel hands over packets whose transport checksum it left open and TCP
// segments larger than the MTU, and takes the same from us: it completes the checksum and cuts the segment only
// where the packet leaves the machine, so a local program's bytes are summed and copied once less.
namespace tamsk::net::vnet {

inline constexpr std::size_t headerSize = 10;

enum class Segmentation : std::uint8_t
{
    none,
    tcp4,
    tcp6,
    other // UDP and the like, which the device never asks the kernel for
};

struct Header
{
    // The transport checksum field holds only the pseudo header's sum; the rest is summed from checksumStart and
    // the result put checksumOffset bytes after it.
    bool checksumPending = false;
    bool checksumValid = false; // the kernel checked the checksum already
    Segmentation segmentation = Segmentation::none;
    std::uint16_t headerLength = 0; // IP and TCP headers in front of the payload
    std::uint16_t segmentSize = 0;  // the payload of each segment the large one is cut into
    std::uint16_t checksumStart = 0;
    std::uint16_t checksumOffset = 0;
};

Header read(std::span<const std::uint8_t, headerSize> bytes);
void write(std::span<std::uint8_t, headerSize> out, const Header &header);

// A packet the device read, behind its header.
struct ReceivedPacket
{
    std::span<const std::uint8_t> bytes; // the IP packet; a large TCP segment stays whole
    bool checksumTrusted = false;        // the kernel made the packet or checked it: its checksum needs no check
};

// nullopt for a packet too short for its header or cut in a way the stack cannot take whole.
std::optional<ReceivedPacket> unwrap(std::span<const std::uint8_t> bytes);

// The header for a TCP segment whose checksum field holds the pseudo header's sum: the kernel completes it and,
// when the payload is larger than `mss`, cuts the segment into pieces of `mss`.
Header forTcpSegment(bool v6, std::size_t ipHeaderSize, std::size_t tcpHeaderSize, std::size_t payloadSize,
                     std::size_t mss);

} // namespace tamsk::net::vnet
