#pragma once

#include "enum/enum.h"

#include <QObject>
#include <QSet>

#include <memory>

namespace platform {

enum class HotKeyGrab
{
    grabbed,
    taken,       // another program holds the combination
    unsupported, // a key or modifier this system cannot bind
    unavailable  // no system-wide hotkeys here (no X11 display)
};

// System-wide hotkeys of the application. Windows: RegisterHotKey. Linux: key grabs on the X11 root window, each
// also with NumLock and CapsLock on, so that a lock key does not break the binding. Lives on the GUI thread.
class GlobalHotKeys : public QObject
{
    Q_OBJECT

public:
    // Binds the physical key with the USB HID usage code `key` and the modifiers. `id` comes back in activated().
    virtual HotKeyGrab grab(int id, qint64 key, const QSet<KeyboardModifier> &modifiers) = 0;
    // Releases every binding made here.
    virtual void releaseAll() = 0;

Q_SIGNALS:
    // Once per press; holding the keys down does not repeat it.
    void activated(int id);
};

std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys();

} // namespace platform
