#include "net/tun/internet_checksum.h"

#include <bit>
#include <cstring>

namespace tamsk::net::ip {

namespace {

template <typename Sum>
std::uint16_t fold(Sum sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t swapped(std::uint16_t word)
{
    return static_cast<std::uint16_t>(word << 8 | word >> 8);
}

std::uint64_t load64(const std::uint8_t *at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The one's complement sum of the bytes as 16-bit words in the machine's order, starting at an even position.
// Words of 64 bits go into 128-bit sums whose upper halves count the carries; two sums let the additions overlap.
// The order of the bytes in a word does not matter to a one's complement sum once it is folded and, on a
// little-endian machine, swapped.
std::uint16_t nativeSum(std::span<const std::uint8_t> bytes)
{
    __extension__ using Wide = unsigned __int128;
    const auto *at = bytes.data();
    std::size_t left = bytes.size();
    Wide even = 0;
    Wide odd = 0;
    for (; left >= 16; at += 16, left -= 16) {
        even += load64(at);
        odd += load64(at + 8);
    }
    std::uint64_t tail[2] = {};
    std::memcpy(tail, at, left); // the rest padded with zeros, as the standard pads an odd byte
    even += tail[0];
    odd += tail[1];
    const Wide total = even + odd;
    // 2^64 is 1 in one's complement arithmetic on 16-bit words: the carries add in as they are.
    return fold(Wide(std::uint64_t(total)) + std::uint64_t(total >> 64));
}

} // namespace

void InternetChecksum::add(std::span<const std::uint8_t> bytes)
{
    auto word = nativeSum(bytes);
    if constexpr (std::endian::native == std::endian::little)
        word = swapped(word);
    // Bytes that start at an odd position sit in the other half of every word.
    if (odd_)
        word = swapped(word);
    sum_ += word;
    odd_ ^= (bytes.size() & 1) != 0;
}

std::uint16_t InternetChecksum::folded() const
{
    return fold(sum_);
}

} // namespace tamsk::net::ip
