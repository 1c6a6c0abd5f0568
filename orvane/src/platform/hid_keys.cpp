/*
 * Turns a stored key code into a HidKey, with its usage id, X11 keysym, Windows virtual key and
 * display name. Letters, digits, F1 to F24 and keypad digits come from arithmetic on contiguous
 * usage ranges. The other bindable keys come from a fixed table. Any code outside these gives
 * none.
 */
#include "platform/hid_keys.h"

#include <array>

namespace platform {

namespace {

constexpr quint32 keyboardPage = 0x07;

// Searched linearly by usage. Holds the keys whose platform codes do not follow from a range, one
// row each.
constexpr std::array<HidKey, 32> namedKeys{{
    {0x28, 0xff0d, 0x0d, "Enter"},    {0x29, 0xff1b, 0x1b, "Escape"},      {0x2a, 0xff08, 0x08, "Backspace"},
    {0x2b, 0xff09, 0x09, "Tab"},      {0x2c, 0x0020, 0x20, "Space"},       {0x2d, 0x002d, 0xbd, "-"},
    {0x2e, 0x003d, 0xbb, "="},        {0x2f, 0x005b, 0xdb, "["},           {0x30, 0x005d, 0xdd, "]"},
    {0x31, 0x005c, 0xdc, "\\"},       {0x33, 0x003b, 0xba, ";"},           {0x34, 0x0027, 0xde, "'"},
    {0x35, 0x0060, 0xc0, "`"},        {0x36, 0x002c, 0xbc, ","},           {0x37, 0x002e, 0xbe, "."},
    {0x38, 0x002f, 0xbf, "/"},        {0x46, 0xff61, 0x2c, "PrintScreen"}, {0x47, 0xff14, 0x91, "ScrollLock"},
    {0x48, 0xff13, 0x13, "Pause"},    {0x49, 0xff63, 0x2d, "Insert"},      {0x4a, 0xff50, 0x24, "Home"},
    {0x4b, 0xff55, 0x21, "PageUp"},   {0x4c, 0xffff, 0x2e, "Delete"},      {0x4d, 0xff57, 0x23, "End"},
    {0x4e, 0xff56, 0x22, "PageDown"}, {0x4f, 0xff53, 0x27, "Right"},       {0x50, 0xff51, 0x25, "Left"},
    {0x51, 0xff54, 0x28, "Down"},     {0x52, 0xff52, 0x26, "Up"},          {0x54, 0xffaf, 0x6f, "Num/"},
    {0x55, 0xffaa, 0x6a, "Num*"},     {0x56, 0xffad, 0x6d, "Num-"},
}};

constexpr std::array<const char *, 26> letterNames{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                   "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr std::array<const char *, 10> digitNames{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
constexpr std::array<const char *, 24> functionNames{"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                                     "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                                     "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
constexpr std::array<const char *, 10> keypadDigitNames{"Num1", "Num2", "Num3", "Num4", "Num5",
                                                        "Num6", "Num7", "Num8", "Num9", "Num0"};

} // namespace

std::optional<HidKey> hidKey(qint64 code)
{
    // The page is the code shifted down 16 bits. For example, 0x0007000e gives page 7 and usage
    // 0x0e, and a bare 0x0e gives page 0. Both are accepted, while bits above the page make it
    // neither value and are refused.
    const quint32 page = quint32(code >> 16);
    if (code < 0 || (page != keyboardPage && page != 0))
        return std::nullopt;
    const quint16 usage = quint16(code & 0xffff);
    if (usage >= 0x04 && usage <= 0x1d) // a to z
        return HidKey{usage, quint32('a' + usage - 0x04), quint8('A' + usage - 0x04), letterNames[usage - 0x04]};
    if (usage >= 0x1e && usage <= 0x27) { // 1 to 9, then 0
        const int index = usage - 0x1e;
        // Index 9, usage 0x27, is the 0 key, which follows 9 in HID order. Usage 0x1e gives '1'.
        const char digit = index == 9 ? '0' : char('1' + index);
        return HidKey{usage, quint32(digit), quint8(digit), digitNames[index]};
    }
    if (usage >= 0x3a && usage <= 0x45) // F1 to F12
        return HidKey{usage, quint32(0xffbe + usage - 0x3a), quint8(0x70 + usage - 0x3a), functionNames[usage - 0x3a]};
    if (usage >= 0x68 && usage <= 0x73) // F13 to F24
        return HidKey{usage, quint32(0xffca + usage - 0x68), quint8(0x7c + usage - 0x68),
                      functionNames[12 + usage - 0x68]};
    if (usage >= 0x59 && usage <= 0x62) { // keypad 1 to 9, then 0
        const int index = usage - 0x59;
        // Usage 0x62 gives index 9 and digit 0, so keysym 0xffb0 and virtual key 0x60. Usage 0x59
        // gives digit 1.
        const int digit = index == 9 ? 0 : index + 1;
        return HidKey{usage, quint32(0xffb0 + digit), quint8(0x60 + digit), keypadDigitNames[index]};
    }
    for (const HidKey &key : namedKeys) {
        if (key.usage == usage)
            return key;
    }
    // Reached by usages in no range and no table row, for example modifiers.
    return std::nullopt;
}

} // namespace platform
