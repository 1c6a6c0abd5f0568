#pragma once

#include <string>
#include <string_view>

namespace helper::hub {

// UTF-8 and UTF-16 conversions for the Windows interfaces.
std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view text);

} // namespace helper::hub
