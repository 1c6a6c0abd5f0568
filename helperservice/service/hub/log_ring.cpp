#include "log_ring.h"

namespace helper::hub {

void LogRing::push(std::string_view line)
{
    std::string entry;
    entry.reserve(line.size() + 1);
    entry.append(line).push_back('\n');
    const std::lock_guard lock(mutex);
    if (lines.size() == capacity)
        lines.pop_front();
    lines.push_back(std::move(entry));
}

void LogRing::clear()
{
    const std::lock_guard lock(mutex);
    lines.clear();
}

std::string LogRing::joined() const
{
    const std::lock_guard lock(mutex);
    std::string text;
    for (const std::string &entry : lines) {
        if (!text.empty())
            text.push_back('\n');
        text += entry;
    }
    return text;
}

std::vector<std::string> LogRing::entries() const
{
    const std::lock_guard lock(mutex);
    return {lines.begin(), lines.end()};
}

} // namespace helper::hub
