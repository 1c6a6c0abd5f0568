/*
 * Keeps the latest lines under one mutex, each stored with a line feed appended; push drops the
 * oldest once capacity is reached, and joined and entries copy the ring under the same lock.
 */
#include "log_ring.h"

namespace helper::hub {

void LogRing::push(std::string_view line)
{
    // The entry is built before locking, so other threads wait only for the deque update.
    std::string entry;
    entry.reserve(line.size() + 1);
    entry.append(line).push_back('\n');
    const std::lock_guard lock(mutex_);
    if (lines_.size() == capacity)
        lines_.pop_front();
    lines_.push_back(std::move(entry));
}

void LogRing::clear()
{
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

std::string LogRing::joined() const
{
    const std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string &entry : lines_) {
        if (!text.empty())
            text.push_back('\n');
        text += entry;
    }
    return text;
}

std::vector<std::string> LogRing::entries() const
{
    const std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

} // namespace helper::hub
