/*
 * Compiles a group's or provider's filter and exclusion once into optional regexes, so keeps only
 * runs searches; an empty or uncompilable pattern yields no regex and lets every name through.
 */
#include "config/name_filter.h"

namespace tamsk::config {
namespace {

std::optional<std::regex> compiled(const std::string &pattern)
{
    if (pattern.empty())
        return std::nullopt;
    try {
        return std::regex(pattern);
    } catch (const std::regex_error &) {
        return std::nullopt;
    }
}

} // namespace

NameFilter::NameFilter(const std::string &filter, const std::string &excludeFilter)
    : filter_(compiled(filter)), exclude_(compiled(excludeFilter))
{
}

bool NameFilter::keeps(const std::string &name) const
{
    if (filter_ && !std::regex_search(name, *filter_))
        return false;
    return !(exclude_ && std::regex_search(name, *exclude_));
}

bool isValidNameFilter(const std::string &pattern)
{
    return pattern.empty() || compiled(pattern).has_value();
}

} // namespace tamsk::config
