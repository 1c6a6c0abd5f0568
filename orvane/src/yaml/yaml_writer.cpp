#include "yaml/yaml_writer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
// Longer keys go into the explicit form: implicit keys are limited to 1024 characters.
constexpr std::size_t longestImplicitKey = 1000;
constexpr int step = 2;
constexpr char32_t invalidCodePoint = 0xFFFD;

// Decodes one UTF-8 sequence at `at` and advances past it; malformed input gives U+FFFD and advances one byte.
char32_t nextCodePoint(std::string_view text, std::size_t &at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // The sequence length and the lead byte's payload bits.
    const int length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0) {
        ++at;
        return invalidCodePoint;
    }
    char32_t codePoint = lead & (0x7F >> length);
    if (at + length > text.size()) {
        ++at;
        return invalidCodePoint;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char continuation = byte(at + i);
        if ((continuation & 0xC0) != 0x80) {
            ++at;
            return invalidCodePoint;
        }
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++at;
        return invalidCodePoint;
    }
    at += length;
    return codePoint;
}

void appendUtf8(std::string &out, char32_t codePoint)
{
    if (codePoint < 0x80)
        out += static_cast<char>(codePoint);
    else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The escape of a code point inside a double-quoted text; none when it is written as it is. Only printable
// characters may stand unescaped: C0 and C1 controls, DEL, the byte-order mark, the Unicode line and paragraph
// separators and malformed input would otherwise end or alter the scalar.
std::optional<std::string> escapeOf(char32_t codePoint)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    switch (codePoint) {
    case U'\\':
        return "\\\\";
    case U'"':
        return "\\\"";
    case 0x00:
        return "\\0";
    case 0x07:
        return "\\a";
    case 0x08:
        return "\\b";
    case 0x09:
        return "\\t";
    case 0x0A:
        return "\\n";
    case 0x0B:
        return "\\v";
    case 0x0C:
        return "\\f";
    case 0x0D:
        return "\\r";
    case 0x1B:
        return "\\e";
    case 0x2028:
        return "\\L";
    case 0x2029:
        return "\\P";
    case 0xFEFF:
        return "\\uFEFF";
    case invalidCodePoint:
        return "\\uFFFD";
    default:
        break;
    }
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F))
        return std::string{'\\', 'x', hex[codePoint >> 4], hex[codePoint & 0xF]};
    return std::nullopt;
}

void appendQuoted(std::string &out, std::string_view text)
{
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const char32_t codePoint = nextCodePoint(text, at);
        if (auto escape = escapeOf(codePoint))
            out += *escape;
        else
            appendUtf8(out, codePoint);
    }
    out += '"';
}

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A key that every YAML reader takes as the same text when it stands bare: letters, digits and "_" first, then
// also ".", "-" and "/", and no word that readers resolve to null or a boolean.
bool isPlainKey(std::string_view key)
{
    if (key.empty() || !(isLetterOrDigit(key.front()) || key.front() == '_'))
        return false;
    for (char c : key) {
        if (!(isLetterOrDigit(c) || c == '_' || c == '.' || c == '-' || c == '/'))
            return false;
    }
    static constexpr std::array<std::string_view, 9> reserved{"null", "true", "false", "yes", "no",
                                                              "on",   "off",  "y",     "n"};
    for (std::string_view word : reserved) {
        if (equalsIgnoringCase(key, word))
            return false;
    }
    return true;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A literal block reproduces a text exactly only when it has a line break, nothing that needs an escape, no
// white-space-only line, a first content line that does not begin with a blank (it fixes the indentation) and at
// most one line break at the end.
bool fitsLiteralBlock(std::string_view text)
{
    if (text.find('\n') == std::string_view::npos)
        return false;
    std::string_view body = text;
    if (body.ends_with('\n'))
        body.remove_suffix(1);
    if (body.empty() || body.ends_with('\n'))
        return false;
    for (std::size_t at = 0; at < body.size();) {
        const char32_t codePoint = nextCodePoint(body, at);
        if (codePoint != U'\n' && escapeOf(codePoint) && codePoint != U'\\' && codePoint != U'"')
            return false;
    }
    bool contentSeen = false;
    for (std::string_view line : splitLines(body)) {
        if (line.empty())
            continue;
        if (line.find_first_not_of(' ') == std::string_view::npos)
            return false;
        if (!contentSeen && line.front() == ' ')
            return false;
        contentSeen = true;
    }
    return true;
}

std::string numberText(const Json &value)
{
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number))
            return ".nan";
        if (std::isinf(number))
            return number > 0 ? ".inf" : "-.inf";
    }
    return value.dump();
}

class Writer
{
public:
    std::string take()
    {
        m_out += '\n';
        return std::move(m_out);
    }

    // Writes `value` whose first line continues the current line; further lines begin at `indent`.
    void value(const Json &value, int indent)
    {
        switch (value.type()) {
        case Json::value_t::object:
            if (value.empty())
                m_out += "{}";
            else
                map(value, indent);
            return;
        case Json::value_t::array:
            if (value.empty())
                m_out += "[]";
            else
                list(value, indent);
            return;
        case Json::value_t::string:
            text(value.get_ref<const std::string &>(), indent);
            return;
        case Json::value_t::boolean:
            m_out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            m_out += numberText(value);
            return;
        case Json::value_t::binary: {
            Json bytes = Json::array();
            for (std::uint8_t b : value.get_binary())
                bytes.push_back(b);
            this->value(bytes, indent);
            return;
        }
        case Json::value_t::null:
        case Json::value_t::discarded:
            m_out += "null";
            return;
        }
    }

private:
    void newLine(int indent)
    {
        m_out += '\n';
        m_out.append(std::size_t(indent), ' ');
    }

    static bool isNonEmptyCollection(const Json &value)
    {
        return (value.is_object() || value.is_array()) && !value.empty();
    }

    // The value of an entry, after its "key:": a non-empty collection on the following lines, anything else on
    // the same line.
    void member(const Json &value, int indent)
    {
        if (isNonEmptyCollection(value))
            newLine(indent + step);
        else
            m_out += ' ';
        this->value(value, indent + step);
    }

    void map(const Json &value, int indent)
    {
        bool first = true;
        for (const auto &[name, member] : value.items()) {
            if (!first)
                newLine(indent);
            first = false;
            std::string written;
            if (isPlainKey(name))
                written = name;
            else
                appendQuoted(written, name);
            if (written.size() > longestImplicitKey) {
                m_out += "? ";
                m_out += written;
                newLine(indent);
            } else {
                m_out += written;
            }
            m_out += ':';
            this->member(member, indent);
        }
    }

    void list(const Json &value, int indent)
    {
        bool first = true;
        for (const Json &element : value) {
            if (!first)
                newLine(indent);
            first = false;
            m_out += "- ";
            this->value(element, indent + step);
        }
    }

    void text(std::string_view text, int indent)
    {
        if (!fitsLiteralBlock(text)) {
            appendQuoted(m_out, text);
            return;
        }
        std::string_view body = text;
        const bool endsWithBreak = body.ends_with('\n');
        if (endsWithBreak)
            body.remove_suffix(1);
        m_out += endsWithBreak ? "|" : "|-";
        // A text at the top level still gets indented content, so none of its lines can read as a document marker.
        const int contentIndent = indent == 0 ? step : indent;
        for (std::string_view line : splitLines(body)) {
            m_out += '\n';
            if (!line.empty()) {
                m_out.append(std::size_t(contentIndent), ' ');
                m_out += line;
            }
        }
    }

    std::string m_out;
};
} // namespace

QString Yaml::encode(const Json &value) const
{
    Writer writer;
    writer.value(value, 0);
    const std::string text = writer.take();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

Yaml &yaml()
{
    static Yaml encoder;
    return encoder;
}
