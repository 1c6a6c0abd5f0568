/*
 * Turns a 32-byte digest into 64 lowercase hexadecimal characters, high nibble first: byte 0xa5
 * becomes "a5".
 */
#include "sha256.h"

namespace helper::hub {

std::string toLowerHex(const std::array<std::uint8_t, 32> &digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace helper::hub
