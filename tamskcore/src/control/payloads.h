#pragma once

#include "common/json.h"

#include <string>
#include <string_view>

// Request payloads as the application sends them: parameter records as the JSON text of an object,
// paths and names as plain text. Each reader throws std::invalid_argument with a readable reason.
namespace tamsk::control {

// An object given directly or as its JSON text.
Json objectPayload(const Json &data, std::string_view method);
std::string textPayload(const Json &data, std::string_view method);
// A boolean payload; null counts as false.
bool flagPayload(const Json &data, std::string_view method);

} // namespace tamsk::control
