/*
 * Gives FixtureRequest its two lookups: a header by its lower-case name, and a query value that is
 * percent-decoded with '+' read as a space.
 */
#include "fixture_exchange.h"

#include <cctype>
#include <string>

namespace fixture {

std::string FixtureRequest::header(const std::string &lowerName) const
{
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

namespace {

std::string percentDecoded(const std::string &text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it; a short one, as in "50%" or "%4",
        // is kept as is. So "a%20b+c" becomes "a b c".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            decoded += text[i] == '+' ? ' ' : text[i];
    }
    return decoded;
}

} // namespace

std::optional<std::string> FixtureRequest::queryValue(const std::string &name) const
{
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t eq = pair.find('=');
        // With no '=', the whole pair is the name, so "flag" in "a=1&flag" yields an empty string;
        // the first matching pair wins.
        if (pair.substr(0, eq) == name)
            return eq == std::string::npos ? std::string() : percentDecoded(pair.substr(eq + 1));
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace fixture
