#pragma once

// Material icon glyphs of the purchase and order pages.

namespace PurchaseIcons {
inline constexpr char16_t checkCircle = 0xE86C;
inline constexpr char16_t receipt = 0xE8B0;
inline constexpr char16_t expandMore = 0xE5CF;
inline constexpr char16_t expandLess = 0xE5CE;
} // namespace PurchaseIcons
