/*
 * Checks a Content-Type value by hand: it skips leading blanks, then reads a type token, '/', a
 * subtype token and any number of ';' parameters of the form name=value, whose value is a token or
 * a quoted string. Any other character fails the whole value, and only then are type and subtype
 * compared with application/json, ignoring case.
 */
#include "media_type.h"

#include <cctype>

namespace helper::hub {

namespace {

bool isTokenChar(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    // These are the token characters besides letters and digits; '/', ';', '=', '"' and blanks end
    // a token.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void skipSpaces(std::string_view &text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

std::string_view takeToken(std::string_view &text)
{
    std::size_t length = 0;
    while (length < text.size() && isTokenChar(text[length]))
        ++length;
    const std::string_view token = text.substr(0, length);
    text.remove_prefix(length);
    return token;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A parameter value: a token or a quoted string with backslash escapes.
bool takeParameterValue(std::string_view &text)
{
    if (text.empty())
        return false;
    if (text.front() != '"')
        return !takeToken(text).empty();
    text.remove_prefix(1);
    while (!text.empty()) {
        const char c = text.front();
        text.remove_prefix(1);
        if (c == '"')
            return true;
        // A backslash escapes the next character, so \" does not close the string; a backslash as
        // the last character leaves the string unclosed.
        if (c == '\\') {
            if (text.empty())
                return false;
            text.remove_prefix(1);
        }
    }
    return false;
}

} // namespace

bool isJsonMediaType(std::string_view contentType)
{
    std::string_view text = contentType;
    skipSpaces(text);
    const std::string_view type = takeToken(text);
    // Blanks before the '/' are not allowed: "application /json" fails here.
    if (type.empty() || text.empty() || text.front() != '/')
        return false;
    text.remove_prefix(1);
    const std::string_view subtype = takeToken(text);
    if (subtype.empty())
        return false;
    skipSpaces(text);
    while (!text.empty()) {
        if (text.front() != ';')
            return false;
        text.remove_prefix(1);
        skipSpaces(text);
        // A trailing ';' is accepted, so "application/json;" gives true.
        if (text.empty())
            break;
        // No blanks are allowed around '=': in "charset = utf-8" the name is followed by a space,
        // and the value is refused.
        if (takeToken(text).empty() || text.empty() || text.front() != '=')
            return false;
        text.remove_prefix(1);
        if (!takeParameterValue(text))
            return false;
        skipSpaces(text);
    }
    return equalsIgnoringCase(type, "application") && equalsIgnoringCase(subtype, "json");
}

} // namespace helper::hub
