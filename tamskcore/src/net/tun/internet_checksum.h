#pragma once

#include <cstdint>
#include <span>

namespace tamsk::net::ip {

// The Internet checksum (one's complement sum of big-endian 16-bit words) over the pieces of a packet added in
// order; a piece may end at an odd byte, as the chunks of a queued payload do. Where the device cannot complete
// checksums every byte TUN mode relays passes through here, so the bulk is summed eight bytes at a time.
class InternetChecksum
{
public:
    void add(std::span<const std::uint8_t> bytes);
    // A big-endian 16-bit word at an even position (pseudo header fields).
    void addWord(std::uint16_t word)
    {
        sum_ += word;
    }
    // The sum folded to 16 bits, not inverted: what a partial checksum field holds.
    std::uint16_t folded() const;
    // The value of a checksum field; zero over bytes that include a right checksum.
    std::uint16_t value() const
    {
        return static_cast<std::uint16_t>(~folded());
    }

private:
    std::uint64_t sum_ = 0; // big-endian words, not yet folded
    bool odd_ = false;      // the bytes so far ended at an odd position
};

inline std::uint16_t checksum(std::span<const std::uint8_t> bytes)
{
    InternetChecksum sum;
    sum.add(bytes);
    return sum.value();
}

} // namespace tamsk::net::ip
