#pragma once

// Well-formed UTF-8 as the three programs' streams require it: no overlong forms, no encoded surrogates, nothing
// above U+10FFFF, no stray or missing continuation bytes. Plain C++, for the Qt-free core and helper service too.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

// The length of the well-formed sequence that starts the bytes, or 0 when none does (or they are empty).
inline std::size_t wellFormedUtf8Length(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::uint8_t lead = data[0];
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The allowed range of the second byte narrows for the leads that could start an invalid form.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // overlong
        else if (lead == 0xed)
            high = 0x9f; // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90; // overlong
        else if (lead == 0xf4)
            high = 0x8f; // above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || data[1] < low || data[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((data[k] & 0xc0) != 0x80)
            return 0;
    }
    return length;
}

inline bool isWellFormedUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t length = wellFormedUtf8Length(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

} // namespace text
