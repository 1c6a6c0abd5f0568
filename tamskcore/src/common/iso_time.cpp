/*
 * Formats a time point as UTC ISO 8601 with milliseconds.
 */
#include "common/iso_time.h"

#include <cstdio>

namespace tamsk {

std::string isoUtc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // floor rather than a cast, so times before 1970 round toward the earlier millisecond; a time
    // 999.7 ms into a second shows ".999".
    const auto millis = floor<milliseconds>(time);
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    const hh_mm_ss clock{millis - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

} // namespace tamsk
