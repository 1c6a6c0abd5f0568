#pragma once

// Material icon glyphs of the dashboard. The installed icon font has no outlined variants; the chips show their
// state by colour.

namespace DashboardIcons {
inline constexpr char16_t checkCircleOutline = 0xE92D;
inline constexpr char16_t gamepad = 0xE30F;
inline constexpr char16_t sync = 0xE627;
inline constexpr char16_t errorOutline = 0xE001;
inline constexpr char16_t power = 0xE8AC;
inline constexpr char16_t darkMode = 0xE51C;
inline constexpr char16_t logout = 0xE9BA;
} // namespace DashboardIcons
