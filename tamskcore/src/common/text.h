#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk {

std::string_view trimmed(std::string_view text);
std::string toLower(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The value of one hex digit (either case); -1 for any other character.
int hexDigitValue(char c);
std::vector<std::string> splitOn(std::string_view text, char separator);
std::string joined(const std::vector<std::string> &parts, std::string_view separator);
// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view text);
// A URL as a log line may show it: without query, fragment or user information, any of which can carry a token.
std::string urlForLog(std::string_view url);
// The text quoted for an error message, shortened when long.
std::string inQuotes(std::string_view text);
// A count with its noun in the number that agrees with it: "1 entry", "0 entries".
std::string counted(std::size_t count, std::string_view one, std::string_view many);

} // namespace tamsk
