/*
 * Converts bytes to padded standard base64 and back. The encoder packs each group of three bytes
 * into a 24-bit value and emits four alphabet characters. The decoder reverses this through
 * sextet(), refusing input that breaks the four-character grouping or holds a character outside
 * the alphabet.
 */
#include "net/protocol/base64.h"

#include <cstdint>

namespace tamsk::net {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of the alphabet table. Returns -1 for anything else, '=' included, so padding is
// accepted only where base64Decode reads it as padding.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::string base64Encode(std::string_view data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Only whole triples are handled here. For example, 5 bytes run the loop once (i = 0) and
    // leave i = 3 with two bytes, which the else branch below turns into three characters and one
    // '='.
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) | std::uint8_t(data[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == data.size()) {
        std::uint32_t v = std::uint8_t(data[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    // Empty text passes this check and decodes to an empty string.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group: "ab==" gives 2 and "abc=" gives 1, while "ab=c"
        // gives 0 and then fails on sextet('=').
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padded positions add zero bits, so the group yields 3 - padding bytes below.
            int value = k >= 4 - padding ? 0 : sextet(text[i + k]);
            if (value < 0)
                return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(value);
        }
        out += static_cast<char>((v >> 16) & 0xff);
        if (padding < 2)
            out += static_cast<char>((v >> 8) & 0xff);
        if (padding < 1)
            out += static_cast<char>(v & 0xff);
    }
    return out;
}

} // namespace tamsk::net
