#pragma once

#include <string_view>

namespace helper::hub {

// True when a Content-Type value is a well-formed media type "application/json" in any letter case, with
// or without parameters such as a character set.
bool isJsonMediaType(std::string_view contentType);

} // namespace helper::hub
