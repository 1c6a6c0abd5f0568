#pragma once

// The physical keys a stored hotkey can name, by their USB HID usage (keyboard page 0x07), with what each
// platform calls them.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

struct HidKey
{
    quint16 usage;     // usage id on the keyboard page
    quint32 keysym;    // X11 keysym of the key's unshifted symbol on a US layout
    quint8 virtualKey; // Windows virtual-key code
    const char *name;  // shown to the user, e.g. "K", "F5", "Space"
};

// The key of a stored code: the usage page 0x07 in the upper 16 bits (as stored) or a bare usage id. None for
// codes of other pages and keys we do not bind (modifier keys among them).
std::optional<HidKey> hidKey(qint64 code);

} // namespace platform
