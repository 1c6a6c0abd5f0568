/*
 * Reads a request's data into the shape a handler needs, or throws std::invalid_argument naming
 * the method and showing what was sent.
 */
#include "control/payloads.h"

#include "config/fields.h"

#include <stdexcept>

namespace tamsk::control {

Json objectPayload(const Json &data, std::string_view method)
{
    if (data.is_object())
        return data;
    if (data.is_string()) {
        const auto &text = data.get_ref<const std::string &>();
        // Parsing with exceptions off turns malformed text into a discarded value, which is not an
        // object, so it falls through to the same readable throw.
        auto parsed = Json::parse(text.begin(), text.end(), nullptr, false);
        if (parsed.is_object())
            return parsed;
    }
    throw std::invalid_argument(std::string(method) + " expects a JSON object as its data, got " + config::shown(data));
}

std::string textPayload(const Json &data, std::string_view method)
{
    if (!data.is_string())
        throw std::invalid_argument(std::string(method) + " expects a text as its data, got " + config::shown(data));
    return data.get<std::string>();
}

bool flagPayload(const Json &data, std::string_view method)
{
    // An absent payload turns the flag off instead of failing.
    if (data.is_null())
        return false;
    if (!data.is_boolean())
        throw std::invalid_argument(std::string(method) + " expects true or false as its data, got " +
                                    config::shown(data));
    return data.get<bool>();
}

} // namespace tamsk::control
