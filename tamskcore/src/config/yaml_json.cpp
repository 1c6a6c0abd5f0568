#include "config/yaml_json.h"

#include "common/text.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tamsk::config {
namespace {

constexpr std::string_view strTag = "tag:yaml.org,2002:str";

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

std::string atLine(const YAML::Mark &mark)
{
    return " (line " + std::to_string(mark.line + 1) + ")";
}

// Builds the document straight from the parser's events, without yaml-cpp's node tree, which costs more
// than the parse itself for a large profile. Anchored values are kept as JSON and copied where an alias
// names them, counted against the limits before they are copied.
class JsonBuilder final : public YAML::EventHandler
{
public:
    explicit JsonBuilder(const YamlLimits &limits) : limits_(limits) {}

    Json take()
    {
        return std::move(root_);
    }

    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        countNode(mark, 0);
        complete(mark, Value{nullptr, nullptr, false, 0, 1, 0}, anchor);
    }

    void OnAlias(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        const auto found = anchors_.find(anchor);
        if (found == anchors_.end())
            throw YamlError("an alias names no anchor" + atLine(mark));
        const Anchored &anchored = found->second;
        nodes_ += anchored.nodes - 1;
        countNode(mark, anchored.height);
        addScalarBytes(anchored.scalarBytes);
        complete(mark,
                 Value{anchored.json, anchored.raw ? &*anchored.raw : nullptr, false, anchored.height, anchored.nodes,
                       anchored.scalarBytes},
                 YAML::NullAnchor);
    }

    void OnScalar(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor,
                  const std::string &value) override
    {
        countNode(mark, 0);
        addScalarBytes(value.size());
        Json typed = tag == "!" || tag == strTag ? Json(value) : plainScalar(value);
        complete(mark, Value{std::move(typed), &value, tag == "?" && value == "<<", 0, 1, value.size()}, anchor);
    }

    void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override
    {
        open(mark, Json::array(), anchor);
    }
    void OnSequenceEnd() override
    {
        close();
    }
    void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override
    {
        open(mark, Json::object(), anchor);
    }
    void OnMapEnd() override
    {
        close();
    }

private:
    // A finished node on its way into its parent.
    struct Value
    {
        Json json;
        const std::string *raw; // the text of a scalar (keys use it as written), else null
        bool mergeKey;          // the plain key "<<"
        std::size_t height;     // levels below it
        std::size_t nodes;      // nodes it counts for, itself included
        std::size_t scalarBytes;
    };
    struct Frame
    {
        Json json;
        YAML::Mark mark;
        YAML::anchor_t anchor;
        std::size_t height = 0;
        std::size_t nodesBefore = 0;
        std::size_t scalarBytesBefore = 0;
        // Mappings: the key waiting for its value, the keys so far (once there are many), merge sources.
        std::optional<std::string> key;
        YAML::Mark keyMark;
        bool merging = false;
        std::unordered_set<std::string> keys;
        std::vector<Json> merges;
    };
    struct Anchored
    {
        Json json;
        std::optional<std::string> raw;
        std::size_t height;
        std::size_t nodes;
        std::size_t scalarBytes;
    };

    // Small mappings are searched; large ones keep their keys in a set.
    static constexpr std::size_t searchedKeys = 16;

    void countNode(const YAML::Mark &mark, std::size_t height)
    {
        if (++nodes_ > limits_.maxNodes)
            throw YamlError("the YAML document expands to more than " + std::to_string(limits_.maxNodes) +
                            " nodes (nested aliases?)");
        if (frames_.size() + height > limits_.maxDepth)
            throw YamlError("the YAML document nests deeper than " + std::to_string(limits_.maxDepth) + " levels" +
                            atLine(mark));
    }

    void addScalarBytes(std::size_t bytes)
    {
        scalarBytes_ += bytes;
        if (scalarBytes_ > limits_.maxScalarBytes)
            throw YamlError("the YAML document expands to more than " + std::to_string(limits_.maxScalarBytes >> 20) +
                            " MiB of text (nested aliases?)");
    }

    void open(const YAML::Mark &mark, Json json, YAML::anchor_t anchor)
    {
        countNode(mark, 0);
        frames_.push_back(Frame{std::move(json), mark, anchor, 0, nodes_ - 1, scalarBytes_});
    }

    void close()
    {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.json.is_object()) {
            // Explicit keys win over merged ones; earlier merge sources win over later ones.
            for (auto &source : frame.merges)
                for (auto entry = source.begin(); entry != source.end(); ++entry)
                    if (!hasKey(frame, entry.key()))
                        append(frame, entry.key(), std::move(entry.value()));
        }
        const auto mark = frame.mark;
        complete(mark,
                 Value{std::move(frame.json), nullptr, false, frame.height, nodes_ - frame.nodesBefore,
                       scalarBytes_ - frame.scalarBytesBefore},
                 frame.anchor);
    }

    static bool hasKey(Frame &map, const std::string &key)
    {
        const auto &object = map.json.get_ref<const Json::object_t &>();
        if (object.size() <= searchedKeys)
            return std::any_of(object.begin(), object.end(), [&](const auto &entry) { return entry.first == key; });
        return map.keys.contains(key);
    }

    static void append(Frame &map, const std::string &key, Json value)
    {
        auto &object = map.json.get_ref<Json::object_t &>();
        static_cast<Json::object_t::Container &>(object).emplace_back(key, std::move(value));
        if (object.size() > searchedKeys) {
            if (map.keys.empty())
                for (const auto &entry : object)
                    map.keys.insert(entry.first);
            else
                map.keys.insert(key);
        }
    }

    void complete(const YAML::Mark &mark, Value value, YAML::anchor_t anchor)
    {
        if (anchor != YAML::NullAnchor)
            anchors_.insert_or_assign(anchor, Anchored{value.json, value.raw ? std::optional(*value.raw) : std::nullopt,
                                                       value.height, value.nodes, value.scalarBytes});
        if (frames_.empty()) {
            root_ = std::move(value.json);
            return;
        }
        Frame &parent = frames_.back();
        parent.height = std::max(parent.height, value.height + 1);
        if (parent.json.is_array()) {
            parent.json.get_ref<Json::array_t &>().push_back(std::move(value.json));
            return;
        }
        if (!parent.key) {
            if (value.json.is_structured())
                throw YamlError("a mapping key must be a plain value, not a list or mapping" + atLine(mark));
            parent.merging = value.mergeKey;
            parent.key = value.raw ? *value.raw : std::string("null");
            parent.keyMark = mark;
            return;
        }
        auto key = std::move(*parent.key);
        parent.key.reset();
        if (parent.merging) {
            if (value.json.is_object()) {
                parent.merges.push_back(std::move(value.json));
                return;
            }
            const bool sources =
                value.json.is_array() &&
                std::all_of(value.json.begin(), value.json.end(), [](const Json &item) { return item.is_object(); });
            if (!sources)
                throw YamlError("a merge key (<<) takes a mapping or a list of mappings" + atLine(parent.keyMark));
            for (auto &source : value.json)
                parent.merges.push_back(std::move(source));
            return;
        }
        if (hasKey(parent, key))
            throw YamlError("duplicate key " + inQuotes(key) + atLine(parent.keyMark));
        append(parent, key, std::move(value.json));
    }

    const YamlLimits &limits_;
    Json root_;
    std::vector<Frame> frames_;
    std::unordered_map<YAML::anchor_t, Anchored> anchors_;
    std::size_t nodes_ = 0;
    std::size_t scalarBytes_ = 0;
};

} // namespace

Json yamlToJson(std::string_view text, const YamlLimits &limits)
{
    std::istringstream stream{std::string(text)};
    JsonBuilder builder(limits);
    try {
        YAML::Parser parser(stream);
        parser.HandleNextDocument(builder);
    } catch (const YAML::Exception &e) {
        std::string message = "YAML syntax error";
        if (!e.mark.is_null())
            message += " at line " + std::to_string(e.mark.line + 1) + ", column " + std::to_string(e.mark.column + 1);
        throw YamlError(message + ": " + e.msg);
    }
    return builder.take();
}

} // namespace tamsk::config
