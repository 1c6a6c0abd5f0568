#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace helper::hub {

// The request record of `start`.
struct StartParams
{
    std::string path; // the executable to check and start
    std::string arg;  // its one argument: the application's core-link port, decimal 1-65535
    // The per-start link secret, handed to the core in TAMSK_LINK_SECRET; never logged or echoed.
    std::optional<std::string> secret;
};

// Reads the JSON body of `start`: an object with the string members "path" and "arg" (and optionally
// "secret"; other members are ignored, members in any order) or an array of exactly two strings, path
// first. On failure the result is the reader's message with its position, e.g.
// "missing field `arg` at line 1 column 12".
std::variant<StartParams, std::string> parseStartParams(std::string_view body);

} // namespace helper::hub
