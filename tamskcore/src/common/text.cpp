/*
 * Small string helpers shared across the core: trimming, byte-wise case folding through
 * std::tolower, hex digit values, splitting and joining, UTF-8 repair, quoting for messages, noun
 * counts, and removing user information from URLs before logging.
 */
#include "common/text.h"

#include "text/utf8.h"

#include <algorithm>
#include <cctype>

namespace tamsk {

std::string_view trimmed(std::string_view text)
{
    // The six ASCII space characters, tested directly rather than through the locale.
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string toLower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size test first skips both lower-case copies when the lengths differ.
    return a.size() == b.size() && toLower(a) == toLower(b);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Keeps empty parts: "a,,b" gives "a", "", "b"; "" gives one empty part; "a," gives "a", "".
std::vector<std::string> splitOn(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string joined(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // A zero length means the text does not start with a well-formed sequence. That one byte
        // becomes U+FFFD and the scan resumes at the next byte, so each bad byte gets its own
        // replacement.
        if (const std::size_t length = ::text::wellFormedUtf8Length(text); length > 0) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        } else {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        }
    }
    return out;
}

std::string inQuotes(std::string_view text)
{
    // The limit counts bytes, so a multi-byte character can be cut at the boundary.
    constexpr std::size_t limit = 120;
    std::string out = "\"";
    out += text.substr(0, limit);
    if (text.size() > limit)
        out += "...";
    out += '"';
    return out;
}

std::string counted(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

std::string urlForLog(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    const auto scheme = url.find("://");
    const std::size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    // With no '/' after the host, find gives npos, and npos minus the start is still large enough
    // for substr to take the rest.
    const std::string_view authority = url.substr(authorityStart, url.find('/', authorityStart) - authorityStart);
    // rfind, so an '@' inside the password still leaves only the host.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, authorityStart)) + std::string(url.substr(authorityStart + at + 1));
}

} // namespace tamsk
