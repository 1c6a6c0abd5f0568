#include "config/yaml_json.h"

#include "common/text.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace tamsk::config {
namespace {

constexpr std::string_view strTag = "tag:yaml.org,2002:str";

std::string atLine(const YAML::Node &node)
{
    const auto mark = node.Mark();
    if (mark.is_null())
        return {};
    return " (line " + std::to_string(mark.line + 1) + ")";
}

bool isNullWord(std::string_view s)
{
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> boolWord(std::string_view s)
{
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    return std::nullopt;
}

bool allOf(std::string_view s, bool (*pred)(char))
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!pred(c))
            return false;
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}
bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<Json> integerWord(std::string_view s)
{
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x') {
        base = 16;
        digits.remove_prefix(2);
        if (!allOf(digits, isHex))
            return std::nullopt;
    } else if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'o') {
        base = 8;
        digits.remove_prefix(2);
        if (!allOf(digits, isOctal))
            return std::nullopt;
    } else if (!allOf(digits, isDigit)) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt; // too large for any integer: stays text
    if (!negative)
        return magnitude <= static_cast<std::uint64_t>(INT64_MAX) ? Json(static_cast<std::int64_t>(magnitude))
                                                                  : Json(magnitude);
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)
        return std::nullopt;
    return Json(static_cast<std::int64_t>(0 - magnitude));
}

std::optional<Json> floatWord(std::string_view s)
{
    // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    const std::size_t intStart = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    bool digits = i > intStart;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        digits = digits || i > fracStart;
    }
    if (!digits)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        const std::size_t expStart = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i == expStart)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    std::string_view number = s;
    if (number.front() == '+')
        number.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || end != number.data() + number.size())
        return std::nullopt; // out of range: stays text rather than becoming infinity
    return Json(value);
}

Json plainScalar(const std::string &s)
{
    if (isNullWord(s))
        return nullptr;
    if (auto b = boolWord(s))
        return *b;
    if (auto i = integerWord(s))
        return *i;
    if (auto f = floatWord(s))
        return *f;
    return s;
}

class Converter
{
public:
    explicit Converter(const YamlLimits &limits) : limits_(limits) {}

    Json convert(const YAML::Node &node, std::size_t depth)
    {
        if (++nodes_ > limits_.maxNodes)
            throw YamlError("the YAML document expands to more than " + std::to_string(limits_.maxNodes) +
                            " nodes (nested aliases?)");
        if (depth > limits_.maxDepth)
            throw YamlError("the YAML document nests deeper than " + std::to_string(limits_.maxDepth) + " levels" +
                            atLine(node));
        switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return nullptr;
        case YAML::NodeType::Scalar:
            return scalar(node);
        case YAML::NodeType::Sequence: {
            Json array = Json::array();
            for (const auto &item : node)
                array.push_back(convert(item, depth + 1));
            return array;
        }
        case YAML::NodeType::Map:
            return mapping(node, depth);
        }
        return nullptr;
    }

private:
    Json scalar(const YAML::Node &node)
    {
        const std::string &text = node.Scalar();
        scalarBytes_ += text.size();
        if (scalarBytes_ > limits_.maxScalarBytes)
            throw YamlError("the YAML document expands to more than " + std::to_string(limits_.maxScalarBytes >> 20) +
                            " MiB of text (nested aliases?)");
        const std::string &tag = node.Tag();
        if (tag == "!" || tag == strTag)
            return text;
        return plainScalar(text);
    }

    static std::string keyText(const YAML::Node &key)
    {
        if (key.IsNull())
            return "null";
        if (!key.IsScalar())
            throw YamlError("a mapping key must be a plain value, not a list or mapping" + atLine(key));
        return key.Scalar();
    }

    static bool isMergeKey(const YAML::Node &key)
    {
        return key.IsScalar() && key.Tag() == "?" && key.Scalar() == "<<";
    }

    Json mapping(const YAML::Node &node, std::size_t depth)
    {
        Json object = Json::object();
        std::vector<YAML::Node> merges;
        for (const auto &entry : node) {
            const YAML::Node &key = entry.first;
            const YAML::Node &value = entry.second;
            if (isMergeKey(key)) {
                if (value.IsMap()) {
                    merges.push_back(value);
                } else if (value.IsSequence()) {
                    for (const auto &source : value) {
                        if (!source.IsMap())
                            throw YamlError("a merge key (<<) takes a mapping or a list of mappings" + atLine(key));
                        merges.push_back(source);
                    }
                } else {
                    throw YamlError("a merge key (<<) takes a mapping or a list of mappings" + atLine(key));
                }
                continue;
            }
            std::string keyName = keyText(key);
            if (object.contains(keyName))
                throw YamlError("duplicate key " + inQuotes(keyName) + atLine(key));
            object[keyName] = convert(value, depth + 1);
        }
        // Explicit keys win over merged ones; earlier merge sources win over later ones.
        for (const auto &source : merges) {
            Json merged = convert(source, depth + 1);
            for (auto entry = merged.begin(); entry != merged.end(); ++entry)
                if (!object.contains(entry.key()))
                    object[entry.key()] = std::move(entry.value());
        }
        return object;
    }

    const YamlLimits &limits_;
    std::size_t nodes_ = 0;
    std::size_t scalarBytes_ = 0;
};

} // namespace

Json yamlToJson(std::string_view text, const YamlLimits &limits)
{
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception &e) {
        std::string message = "YAML syntax error";
        if (!e.mark.is_null())
            message += " at line " + std::to_string(e.mark.line + 1) + ", column " + std::to_string(e.mark.column + 1);
        throw YamlError(message + ": " + e.msg);
    }
    Converter converter(limits);
    try {
        return converter.convert(root, 0);
    } catch (const YAML::Exception &e) {
        throw YamlError(std::string("YAML error: ") + e.msg);
    }
}

} // namespace tamsk::config
