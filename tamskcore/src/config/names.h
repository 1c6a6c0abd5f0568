#pragma once

#include <array>
#include <string_view>

namespace tamsk::config {

// Outbounds every configuration has without declaring them.
inline constexpr std::array<std::string_view, 4> builtInOutbounds{"DIRECT", "REJECT", "REJECT-DROP", "PASS"};
// The group that mode global routes through; built from all proxies and groups unless a profile
// declares a group of this name itself.
inline constexpr std::string_view globalGroupName = "GLOBAL";

inline bool isBuiltInOutbound(std::string_view name)
{
    for (auto builtIn : builtInOutbounds)
        if (builtIn == name)
            return true;
    return false;
}

} // namespace tamsk::config
