#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tamsk {

// Key order matters to the application (profiles keep their order), so every document is ordered.
using Json = nlohmann::ordered_json;

// One compact line of JSON. Text that is not valid UTF-8 (a profile in another encoding, a path) is
// written with replacement characters instead of failing the whole message.
std::string dumpCompact(const Json &value);
// The same written at the end of text, which saves copying a large document's line.
void appendCompact(std::string &text, const Json &value);

} // namespace tamsk
