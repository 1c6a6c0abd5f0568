/*
 * Formats a system-clock instant as UTC ISO 8601 text with milliseconds, through time_t and the
 * platform's reentrant gmtime variant.
 */
#include "net/iso_time.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace tamsk::net {

std::string isoUtcTime(std::chrono::system_clock::time_point time)
{
    auto seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    // to_time_t drops the sub-second part, so milliseconds come from the epoch count modulo 1000:
    // 1234567 ms gives 567, and 5 ms prints zero-padded as .005.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::ostringstream out;
    out << std::put_time(&utc, "%Y-%m-%dT%H:%M:%S") << '.' << std::setw(3) << std::setfill('0') << millis << 'Z';
    return out.str();
}

} // namespace tamsk::net
