/*
 * Converts YAML text to JSON by feeding libyaml's parse events into JsonBuilder. The builder keeps
 * a stack of open sequences and mappings, types plain scalars by the core schema, and copies
 * stored values where an alias names an anchor. It applies merge keys when a mapping closes and
 * refuses duplicate keys. Nodes, nesting depth and scalar bytes, alias copies included, are
 * counted against YamlLimits. parseFirstDocument drives the RAII wrappers EventParser and Event
 * and stops at the end of the first document. yamlToJson parses the text as given, and after an
 * encoding error it parses it once more with a fresh builder once the text has been passed through
 * validUtf8.
 */
#include "config/yaml_json.h"

#include "common/text.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tamsk::config {
namespace {

// A scalar carrying this full tag, which is what "!!str" resolves to, is kept as text.
constexpr std::string_view strTag = YAML_STR_TAG;

// The empty word counts as null, so a key with nothing after it has a null value.
bool isNullWord(std::string_view s)
{
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Only these six spellings are booleans; words such as "yes" or "on" stay text.
std::optional<bool> boolWord(std::string_view s)
{
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    return std::nullopt;
}

// An empty run fails, so a lone sign or a bare "0x" is not read as a number.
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

// A sign, then "0x" hex, "0o" octal or plain decimal digits. Only lowercase prefixes count, and a
// prefix needs at least one digit after it. Decimal allows leading zeros: "007" reads as 7.
// "-0x10" reads as -16.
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
    // Positive values up to INT64_MAX become signed; larger ones up to the uint64 maximum become
    // unsigned.
    if (!negative)
        return magnitude <= static_cast<std::uint64_t>(INT64_MAX) ? Json(static_cast<std::int64_t>(magnitude))
                                                                  : Json(magnitude);
    // The negative range reaches one past INT64_MAX, which is INT64_MIN.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)
        return std::nullopt;
    // The unsigned subtraction wraps, and C++20 defines the cast as modular, so a magnitude of
    // 2^63 yields INT64_MIN without signed overflow.
    return Json(static_cast<std::int64_t>(0 - magnitude));
}

// The grammar is checked by hand first so that words std::from_chars would also take, such as inf
// or nan, stay text. ".5" and "1." are numbers; ".", "1e" and "e5" are not.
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
    // std::from_chars does not accept a leading plus sign, so it is removed after the grammar
    // check.
    if (number.front() == '+')
        number.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || end != number.data() + number.size())
        return std::nullopt; // out of range: stays text rather than becoming infinity
    return Json(value);
}

// The order matters: "null" would otherwise stay text, and "10" is taken as an integer before
// floatWord could make it 10.0.
Json plainScalar(std::string_view s)
{
    if (isNullWord(s))
        return nullptr;
    if (auto b = boolWord(s))
        return *b;
    if (auto i = integerWord(s))
        return *i;
    if (auto f = floatWord(s))
        return *f;
    return std::string(s);
}

struct Mark
{
    // Kept 0-based as libyaml reports it; atLine adds one for display.
    std::size_t line = 0; // from 0, as the parser counts
};

Mark markOf(const yaml_mark_t &mark)
{
    return Mark{mark.line};
}

std::string atLine(const Mark &mark)
{
    return " (line " + std::to_string(mark.line + 1) + ")";
}

// Builds the document straight from libyaml's events. Anchored values are kept as JSON and copied where an
// alias names them, counted against the limits before they are copied.
class JsonBuilder
{
public:
    // Only a reference to the limits is kept, so they must outlive the builder.
    explicit JsonBuilder(const YamlLimits &limits) : limits_(limits) {}

    // Moves the root out; a second call returns whatever the moved-from value holds.
    Json take()
    {
        return std::move(root_);
    }

    // Takes one event; false once the first document has ended (any further document is not read).
    bool handle(const yaml_event_t &event)
    {
        const Mark mark = markOf(event.start_mark);
        switch (event.type) {
        case YAML_SCALAR_EVENT:
            scalar(mark, event);
            return true;
        case YAML_ALIAS_EVENT:
            alias(mark, textOf(event.data.alias.anchor));
            return true;
        case YAML_SEQUENCE_START_EVENT:
            open(mark, Json::array(), textOf(event.data.sequence_start.anchor));
            return true;
        case YAML_MAPPING_START_EVENT: {
            // Room for a proxy's fields: growing a mapping one key at a time moves every entry again.
            Json mapping = Json::object();
            // The object type is vector-backed (it is cast to its Container and filled with
            // emplace_back), so keys keep document order. Eight slots are reserved up front.
            static_cast<Json::object_t::Container &>(mapping.get_ref<Json::object_t &>()).reserve(8);
            open(mark, std::move(mapping), textOf(event.data.mapping_start.anchor));
            return true;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            close();
            return true;
        // Returning false here ends the read at the first document. An empty stream leaves root_
        // as a default Json.
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
            return false;
        // Stream start, document start and any other events carry nothing to build.
        default:
            return true;
        }
    }

private:
    // A finished node on its way into its parent.
    struct Value
    {
        Json json;
        // Set only for scalars. A key uses this text as written, so the key 1 stays "1" rather
        // than the text of a number, and a null key has none.
        std::optional<std::string_view> raw; // the text of a scalar (keys use it as written)
        // Set only for an untagged plain "<<"; a quoted "<<" is an ordinary key.
        bool mergeKey;                       // the plain key "<<"
        // A scalar has 0 and a mapping of scalars has 1. The parent takes the largest of its
        // children plus one.
        std::size_t height;                  // levels below it
        std::size_t nodes;                   // nodes it counts for, itself included
        std::size_t scalarBytes;
    };
    struct Frame
    {
        Json json;
        Mark mark;
        std::string anchor;
        std::size_t height = 0;
        // The count before this container's own node, so nodes_ minus it at close includes the
        // container itself.
        std::size_t nodesBefore = 0;
        std::size_t scalarBytesBefore = 0;
        // Mappings: the key waiting for its value, the keys so far (once there are many), merge sources.
        std::optional<std::string> key;
        Mark keyMark;
        // True when the waiting key is "<<"; its value is then gathered into merges rather than
        // stored.
        bool merging = false;
        // Empty until the mapping reaches searchedKeys entries; from then on it holds every key.
        std::unordered_set<std::string> keys;
        // Gathered in document order and applied when the mapping closes.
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

    // A null pointer becomes an empty view, so a node with no anchor and one with an empty anchor
    // are treated alike.
    static std::string_view textOf(const yaml_char_t *text)
    {
        return text ? std::string_view(reinterpret_cast<const char *>(text)) : std::string_view();
    }

    void scalar(const Mark &mark, const yaml_event_t &event)
    {
        const auto &data = event.data.scalar;
        const std::string_view value(reinterpret_cast<const char *>(data.value), data.length);
        const std::string_view tag = textOf(data.tag);
        const std::string_view anchor = textOf(data.anchor);
        const bool plainUntagged = !data.tag && data.style == YAML_PLAIN_SCALAR_STYLE;
        countNode(mark, 0);
        // Null words become null without adding scalar bytes and with no raw text, so as a key
        // they become "null".
        if (plainUntagged && isNullWord(value)) {
            complete(mark, Value{nullptr, std::nullopt, false, 0, 1, 0}, anchor);
            return;
        }
        addScalarBytes(value.size());
        // Quoted and block scalars, "!" and "!!str" are text; plain and otherwise tagged ones are typed.
        const bool text = data.tag ? tag == "!" || tag == strTag : !plainUntagged;
        Json typed = text ? Json(std::string(value)) : plainScalar(value);
        complete(mark, Value{std::move(typed), value, plainUntagged && value == "<<", 0, 1, value.size()}, anchor);
    }

    // An alias copies the anchored JSON. Anchors are registered when their node completes, so an
    // alias inside its own anchored container finds nothing and throws.
    void alias(const Mark &mark, std::string_view anchor)
    {
        const auto found = anchors_.find(std::string(anchor));
        if (found == anchors_.end())
            throw YamlError("an alias names no anchor" + atLine(mark));
        const Anchored &anchored = found->second;
        // One node less is added here because countNode adds the last one. An anchored list of
        // three scalars counts 4 nodes for each alias, and its depth is checked from the alias's
        // position.
        nodes_ += anchored.nodes - 1;
        countNode(mark, anchored.height);
        addScalarBytes(anchored.scalarBytes);
        // An empty anchor is passed, so the alias does not register the copy under any name.
        complete(mark,
                 Value{anchored.json, anchored.raw ? std::optional<std::string_view>(*anchored.raw) : std::nullopt,
                       false, anchored.height, anchored.nodes, anchored.scalarBytes},
                 {});
    }

    // Depth is the open containers plus the height of what is added there. A scalar inside two
    // open mappings counts 2; an alias to a value of height 3 in the same place counts 5.
    void countNode(const Mark &mark, std::size_t height)
    {
        if (++nodes_ > limits_.maxNodes)
            throw YamlError("the YAML document expands to more than " + std::to_string(limits_.maxNodes) +
                            " nodes (nested aliases?)");
        if (frames_.size() + height > limits_.maxDepth)
            throw YamlError("the YAML document nests deeper than " + std::to_string(limits_.maxDepth) + " levels" +
                            atLine(mark));
    }

    // The total covers all scalar text, alias copies included. The message shows the limit in MiB
    // by shifting out 20 bits.
    void addScalarBytes(std::size_t bytes)
    {
        scalarBytes_ += bytes;
        if (scalarBytes_ > limits_.maxScalarBytes)
            throw YamlError("the YAML document expands to more than " + std::to_string(limits_.maxScalarBytes >> 20) +
                            " MiB of text (nested aliases?)");
    }

    // The container's node is counted on opening; its anchor waits in the frame until close.
    void open(const Mark &mark, Json json, std::string_view anchor)
    {
        countNode(mark, 0);
        frames_.push_back(Frame{std::move(json), mark, std::string(anchor), 0, nodes_ - 1, scalarBytes_});
    }

    void close()
    {
        // The frame is moved off the stack before complete() runs, so complete() attaches the
        // finished value to the enclosing frame.
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.json.is_object()) {
            // Explicit keys win over merged ones; earlier merge sources win over later ones.
            for (auto &source : frame.merges)
                for (auto entry = source.begin(); entry != source.end(); ++entry)
                    if (!hasKey(frame, entry.key()))
                        append(frame, entry.key(), std::move(entry.value()));
        }
        complete(frame.mark,
                 Value{std::move(frame.json), std::nullopt, false, frame.height, nodes_ - frame.nodesBefore,
                       scalarBytes_ - frame.scalarBytesBefore},
                 frame.anchor);
    }

    // Up to searchedKeys entries are searched linearly. append() fills the set as the 17th key
    // arrives, so the set is complete whenever a linear search is not used.
    static bool hasKey(Frame &map, const std::string &key)
    {
        const auto &object = map.json.get_ref<const Json::object_t &>();
        if (object.size() <= searchedKeys)
            return std::any_of(object.begin(), object.end(), [&](const auto &entry) { return entry.first == key; });
        return map.keys.contains(key);
    }

    // At 16 entries the set is filled with all existing keys and the new one, then kept up to date
    // on each later append.
    static void append(Frame &map, std::string key, Json value)
    {
        auto &object = map.json.get_ref<Json::object_t &>();
        if (object.size() >= searchedKeys) {
            if (map.keys.empty())
                for (const auto &entry : object)
                    map.keys.insert(entry.first);
            map.keys.insert(key);
        }
        static_cast<Json::object_t::Container &>(object).emplace_back(std::move(key), std::move(value));
    }

    // The anchor is stored from a copy before the value is moved into its parent, so later aliases
    // see the same value.
    void complete(const Mark &mark, Value value, std::string_view anchor)
    {
        if (!anchor.empty())
            anchors_.insert_or_assign(std::string(anchor),
                                      Anchored{value.json,
                                               value.raw ? std::optional<std::string>(*value.raw) : std::nullopt,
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
        // With no key waiting, this value is the key. A list or mapping is refused as a key; null,
        // booleans and numbers are accepted.
        if (!parent.key) {
            if (value.json.is_structured())
                throw YamlError("a mapping key must be a plain value, not a list or mapping" + atLine(mark));
            parent.merging = value.mergeKey;
            parent.key = value.raw ? std::string(*value.raw) : std::string("null");
            parent.keyMark = mark;
            return;
        }
        auto key = std::move(*parent.key);
        parent.key.reset();
        // A merge value must be one mapping or a list made only of mappings. Anything else throws
        // with the line of the "<<" key.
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
        // Duplicates are reported at the line of the repeated key. Keys that arrive through a
        // merge never reach this check.
        if (hasKey(parent, key))
            throw YamlError("duplicate key " + inQuotes(key) + atLine(parent.keyMark));
        append(parent, std::move(key), std::move(value.json));
    }

    const YamlLimits &limits_;
    Json root_;
    std::vector<Frame> frames_;
    // A repeated anchor replaces the earlier one for every alias that follows it.
    std::unordered_map<std::string, Anchored> anchors_;
    // Whole-document totals, used by countNode and addScalarBytes and by close to work out each
    // container's share.
    std::size_t nodes_ = 0;
    std::size_t scalarBytes_ = 0;
};

// One libyaml parser over a text, freed however the parse ends.
class EventParser
{
public:
    // libyaml reads the caller's text in place, so the text must outlive the parser.
    explicit EventParser(std::string_view text)
    {
        if (!yaml_parser_initialize(&parser_))
            throw YamlError("out of memory for the YAML parser");
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    }
    ~EventParser()
    {
        yaml_parser_delete(&parser_);
    }
    // Copying is deleted, since two copies would delete the same parser state.
    EventParser(const EventParser &) = delete;
    EventParser &operator=(const EventParser &) = delete;

    yaml_parser_t &get()
    {
        return parser_;
    }

private:
    yaml_parser_t parser_{};
};

// Owns at most one libyaml event at a time and deletes it when the next event is parsed or the
// Event is destroyed.
class Event
{
public:
    ~Event()
    {
        if (parsed_)
            yaml_event_delete(&event_);
    }
    // The parser's next event; false at a syntax error.
    bool next(yaml_parser_t &parser)
    {
        // parsed_ is cleared before parsing, so a failed parse leaves nothing to delete a second
        // time.
        if (std::exchange(parsed_, false))
            yaml_event_delete(&event_);
        parsed_ = yaml_parser_parse(&parser, &event_) != 0;
        return parsed_;
    }
    const yaml_event_t &get() const
    {
        return event_;
    }

private:
    yaml_event_t event_{};
    bool parsed_ = false;
};

// libyaml's reader reports a byte offset; the line and column are counted from the text.
std::string syntaxError(const yaml_parser_t &parser, std::string_view text)
{
    std::size_t line = parser.problem_mark.line;
    std::size_t column = parser.problem_mark.column;
    if (parser.error == YAML_READER_ERROR) {
        // The offset is clamped to the text length before slicing.
        const auto before = text.substr(0, std::min(parser.problem_offset, text.size()));
        const auto lastBreak = before.rfind('\n');
        line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        column = lastBreak == std::string_view::npos ? before.size() : before.size() - lastBreak - 1;
    }
    std::string message = "YAML syntax error at line " + std::to_string(line + 1) + ", column " +
                          std::to_string(column + 1) + ": " + (parser.problem ? parser.problem : "unreadable text");
    if (parser.context)
        message += std::string(" (") + parser.context + ")";
    return message;
}

bool isEncodingError(const yaml_parser_t &parser)
{
    // Decided by the wording of libyaml's message: a reader error naming UTF-8 or Unicode.
    return parser.error == YAML_READER_ERROR && parser.problem &&
           (std::string_view(parser.problem).find("UTF-8") != std::string_view::npos ||
            std::string_view(parser.problem).find("Unicode") != std::string_view::npos);
}

enum class Parse
{
    done,
    badEncoding
};

// An encoding error returns badEncoding so the caller can repair the text and try again; any other
// parse error throws with its position. The builder may hold a partial tree by then.
Parse parseFirstDocument(std::string_view text, JsonBuilder &builder)
{
    EventParser parser(text);
    Event event;
    while (true) {
        if (!event.next(parser.get())) {
            if (isEncodingError(parser.get()))
                return Parse::badEncoding;
            throw YamlError(syntaxError(parser.get(), text));
        }
        if (!builder.handle(event.get()))
            return Parse::done;
    }
}

bool startsWithUtf16Mark(std::string_view text)
{
    // A UTF-16 byte-order mark at the start of the text is detected, and the UTF-8 repair is not
    // tried on it.
    return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

} // namespace

// The limits apply to each attempt in full.
Json yamlToJson(std::string_view text, const YamlLimits &limits)
{
    JsonBuilder builder(limits);
    if (parseFirstDocument(text, builder) == Parse::done)
        return builder.take();
    // A profile in another 8-bit encoding reads with its stray bytes replaced, as the application shows them.
    if (startsWithUtf16Mark(text))
        throw YamlError("YAML syntax error: the text is not valid UTF-16");
    // A fresh builder is needed for the repaired text, since the first one may hold part of a tree
    // and its anchors. If the repaired text still fails as an encoding error, the error is thrown.
    const std::string repaired = validUtf8(text);
    JsonBuilder again(limits);
    if (parseFirstDocument(repaired, again) == Parse::badEncoding)
        throw YamlError("YAML syntax error: the text is not valid UTF-8");
    return again.take();
}

} // namespace tamsk::config
