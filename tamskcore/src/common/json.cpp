/*
 * Writes ordered JSON as one compact line through nlohmann's serializer.
 */
#include "common/json.h"

namespace tamsk {

std::string dumpCompact(const Json &value)
{
    std::string text;
    appendCompact(text, value);
    return text;
}

void appendCompact(std::string &text, const Json &value)
{
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                              Json::error_handler_t::replace);
    // Not pretty-printed, non-ASCII kept as UTF-8, no indent.
    writer.dump(value, false, false, 0);
}

} // namespace tamsk
