// Rule lines: a profile's "rules" entries and the lines of classical rule providers.

#include "config/rule_line.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tamsk::config;
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    if (const auto rule = parseRuleLine(line))
        wireName(rule->kind);
    if (const auto condition = parseRuleCondition(line))
        wireName(condition->kind);
    std::string error;
    splitConditions(line, error);
    return 0;
}
