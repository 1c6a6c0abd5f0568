#pragma once

#include <chrono>
#include <string>

namespace tamsk::net {

// "2024-05-01T10:20:30.123Z": UTC with milliseconds, as connection records and provider lists carry it.
std::string isoUtcTime(std::chrono::system_clock::time_point time);

} // namespace tamsk::net
