/*
 * Parses a uuid in 36-character dashed or 32-character plain form into 16 bytes, refusing any
 * other length, a misplaced dash or a non-hex digit.
 */
#include "net/protocol/uuid.h"

#include "common/text.h"

namespace tamsk::net {

std::optional<Uuid> parseUuid(std::string_view text)
{
    const bool dashed = text.size() == 36;
    if (!dashed && text.size() != 32)
        return std::nullopt;
    Uuid uuid{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (dashed && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int value = hexDigitValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // Two digits fill each byte, the first in the high nibble: "b8" gives 0xb8.
        uuid[digit / 2] = static_cast<std::uint8_t>(uuid[digit / 2] << 4 | value);
        ++digit;
    }
    return uuid;
}

} // namespace tamsk::net
