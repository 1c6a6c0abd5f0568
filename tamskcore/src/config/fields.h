#pragma once

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::config {

// The faults found in one configuration, each a sentence that names where it is.
class Faults
{
public:
    void add(std::string fault);
    bool empty() const
    {
        return list_.empty();
    }
    const std::vector<std::string> &list() const
    {
        return list_;
    }

private:
    std::vector<std::string> list_;
};

// Typed reads of one mapping of the configuration. A key that is absent or null reads as nothing; a
// value of the wrong kind reads as nothing and adds a fault naming `where` and the key.
class Fields
{
public:
    Fields(const Json &object, std::string where, Faults &faults);

    const Json *find(std::string_view key) const;
    // Text; numbers and booleans are taken in their text form, as the dialect does.
    std::optional<std::string> text(std::string_view key);
    std::optional<bool> flag(std::string_view key);
    // An integer, also written as a text of digits, from min to max.
    std::optional<std::int64_t> integer(std::string_view key, std::int64_t min, std::int64_t max);
    std::optional<std::vector<std::string>> textList(std::string_view key);
    // A mapping whose values are each a text or a list of texts.
    std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> namedValues(std::string_view key);
    const Json *mapping(std::string_view key);
    const Json *list(std::string_view key);

    void fault(std::string_view key, std::string_view problem);
    const std::string &where() const
    {
        return where_;
    }

private:
    const Json &object_;
    std::string where_;
    Faults &faults_;
};

// A value as it appears in an error message, shortened.
std::string shown(const Json &value);
std::optional<std::string> scalarText(const Json &value);

} // namespace tamsk::config
