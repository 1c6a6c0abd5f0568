#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsk::net {

// Standard base64 with padding (RFC 4648), as HTTP's Basic authentication carries credentials.
std::string base64Encode(std::string_view data);
// Nothing for text that is not padded standard base64.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace tamsk::net
