#pragma once

#include <string_view>

namespace tamsk {

// One line on standard error, the core's channel for its own diagnostics (the application logs it).
void diagnostic(std::string_view text);

} // namespace tamsk
