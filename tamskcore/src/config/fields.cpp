/*
 * Reads typed values out of one mapping of a parsed configuration and gathers a readable fault for
 * each value of the wrong kind instead of throwing. Every Fields reader starts from find, which
 * treats an absent key and a null one alike as nothing, then converts the value or calls fault,
 * which prefixes the location and the quoted key. Fields holds the mapping and the shared Faults
 * by reference, so both must outlive it.
 */
#include "config/fields.h"

#include "common/text.h"

#include <charconv>

namespace tamsk::config {

namespace {
constexpr std::size_t maxFaults = 50;
}

void Faults::add(std::string fault)
{
    // The first 50 faults are kept, the 51st call adds one closing marker and later calls are
    // dropped, so the list holds at most 51 lines.
    if (list_.size() < maxFaults)
        list_.push_back(std::move(fault));
    else if (list_.size() == maxFaults)
        list_.push_back("... and more faults");
}

std::string shown(const Json &value)
{
    if (value.is_string())
        return inQuotes(value.get_ref<const std::string &>());
    auto text = dumpCompact(value);
    // Compact text past 120 characters keeps its first 120 plus "...", so a 500-character array
    // shows as 123 characters; strings are never cut.
    return text.size() > 120 ? text.substr(0, 120) + "..." : text;
}

std::optional<std::string> scalarText(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    // 8080 reads as "8080" and true as "true"; arrays, mappings and null give nothing.
    if (value.is_number() || value.is_boolean())
        return value.dump();
    return std::nullopt;
}

Fields::Fields(const Json &object, std::string where, Faults &faults)
    : object_(object), where_(std::move(where)), faults_(faults)
{
}

void Fields::fault(std::string_view key, std::string_view problem)
{
    faults_.add((where_.empty() ? std::string{} : where_ + ": ") + "\"" + std::string(key) + "\" " +
                std::string(problem));
}

const Json *Fields::find(std::string_view key) const
{
    if (!object_.is_object())
        return nullptr;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::string> Fields::text(std::string_view key)
{
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    auto text = scalarText(*value);
    // The fault is recorded and the empty result still returned, so to the caller a wrong kind
    // looks like absence unless it also asks find.
    if (!text)
        fault(key, "must be a text, got " + shown(*value));
    return text;
}

std::optional<bool> Fields::flag(std::string_view key)
{
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean()) {
        fault(key, "must be true or false, got " + shown(*value));
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::int64_t> Fields::integer(std::string_view key, std::int64_t min, std::int64_t max)
{
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    std::optional<std::int64_t> number;
    if (value->is_number_integer()) {
        // Unsigned values past INT64_MAX are clamped rather than wrapped negative, so they fail
        // any lower max and the fault shows the value as written.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            number = INT64_MAX;
        else
            number = value->get<std::int64_t>();
    } else if (value->is_string()) {
        const auto &text = value->get_ref<const std::string &>();
        std::int64_t parsed = 0;
        // The whole text must parse: "42" and "-7" pass, while "+7", " 42", "42s", an empty text
        // and a value overflowing int64 are refused.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (!text.empty() && ec == std::errc{} && end == text.data() + text.size())
            number = parsed;
    }
    // Floats, booleans, unparsed texts and out-of-range numbers share one fault: 700000 for a
    // range of 1 to 600000 gives "must be an integer from 1 to 600000, got 700000".
    if (!number || *number < min || *number > max) {
        fault(key, "must be an integer from " + std::to_string(min) + " to " + std::to_string(max) + ", got " +
                       shown(*value));
        return std::nullopt;
    }
    return number;
}

std::optional<std::vector<std::string>> Fields::textList(std::string_view key)
{
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_array()) {
        fault(key, "must be a list, got " + shown(*value));
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const auto &item : *value) {
        auto text = scalarText(item);
        if (!text) {
            fault(key, "must hold only texts, got " + shown(item));
            return std::nullopt;
        }
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> Fields::namedValues(std::string_view key)
{
    const Json *value = mapping(key);
    if (!value)
        return std::nullopt;
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    // Each value becomes a list: a single text x gives {"x"}, and a list [x, 1] gives {"x", "1"}.
    for (auto it = value->begin(); it != value->end(); ++it) {
        std::vector<std::string> values;
        if (auto single = scalarText(*it)) {
            values.push_back(std::move(*single));
        } else if (it->is_array()) {
            for (const auto &item : *it) {
                auto text = scalarText(item);
                if (!text) {
                    fault(key, "entry " + inQuotes(it.key()) + " must hold texts, got " + shown(item));
                    return std::nullopt;
                }
                values.push_back(std::move(*text));
            }
        } else {
            fault(key, "entry " + inQuotes(it.key()) + " must be a text or a list of texts, got " + shown(*it));
            return std::nullopt;
        }
        entries.emplace_back(it.key(), std::move(values));
    }
    return entries;
}

const Json *Fields::mapping(std::string_view key)
{
    const Json *value = find(key);
    // Absent or null gives nullptr with no fault; only a present value of another kind is
    // reported.
    if (value && !value->is_object()) {
        fault(key, "must be a mapping, got " + shown(*value));
        return nullptr;
    }
    return value;
}

const Json *Fields::list(std::string_view key)
{
    const Json *value = find(key);
    if (value && !value->is_array()) {
        fault(key, "must be a list, got " + shown(*value));
        return nullptr;
    }
    return value;
}

} // namespace tamsk::config
