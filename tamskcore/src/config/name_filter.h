#pragma once

#include <optional>
#include <regex>
#include <string>

namespace tamsk::config {

// The "filter" / "exclude-filter" pair of a group or provider, compiled once: a name is kept when it
// matches the filter (if any) and not the exclusion (if any). Patterns that do not compile count as
// absent; they are reported when the configuration is read.
class NameFilter
{
public:
    NameFilter(const std::string &filter, const std::string &excludeFilter);
    bool keeps(const std::string &name) const;

private:
    std::optional<std::regex> filter_;
    std::optional<std::regex> exclude_;
};

// Whether `pattern` compiles as a name filter.
bool isValidNameFilter(const std::string &pattern);

} // namespace tamsk::config
