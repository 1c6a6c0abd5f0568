#pragma once

#include <chrono>
#include <string>

namespace tamsk {

// "2024-05-01T08:30:00.000Z": UTC with milliseconds, the date-time form of the link's records.
std::string isoUtc(std::chrono::system_clock::time_point time);

} // namespace tamsk
