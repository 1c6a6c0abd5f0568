#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tamsk {

// Key order matters to the application (profiles keep their order), so every document is ordered.
using Json = nlohmann::ordered_json;

// One compact line of JSON. Text that is not valid UTF-8 (a profile in another encoding, a path) is
// written with replacement characters instead of failing the whole message.
std::string dumpCompact(const Json &value);

} // namespace tamsk
