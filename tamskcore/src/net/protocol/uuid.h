#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamsk::net {

using Uuid = std::array<std::uint8_t, 16>;

// "b831381d-6324-4d53-ad4f-8cda48b30811" (hex digits in either case, with or without the dashes).
std::optional<Uuid> parseUuid(std::string_view text);

} // namespace tamsk::net
