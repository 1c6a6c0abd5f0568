/*
 * Installs system-wide hotkeys on Windows with RegisterHotKey bound to the thread rather than a
 * window. The native event filter installed by the constructor picks WM_HOTKEY out of the GUI
 * thread's messages. Each native id is a position in m_ids plus one, so the filter maps the
 * message's wParam back to the caller's id by index. releaseAll unregisters native ids 1 through
 * m_ids.size() and clears the list, and the destructor calls it before removing the filter.
 */
#include "platform/global_hotkeys.h"
#include "platform/hid_keys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <vector>

namespace platform {

namespace {

// RegisterHotKey without a window: WM_HOTKEY arrives in the GUI thread's queue, where the native event filter
// sees it. MOD_NOREPEAT keeps a held combination from firing again.
class WindowsGlobalHotKeys final : public GlobalHotKeys, private QAbstractNativeEventFilter
{
public:
    WindowsGlobalHotKeys()
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~WindowsGlobalHotKeys() override
    {
        releaseAll();
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    HotKeyGrab grab(int id, qint64 key, const QSet<KeyboardModifier> &modifiers) override
    {
        const std::optional<HidKey> hid = hidKey(key);
        UINT flags = MOD_NOREPEAT;
        for (const KeyboardModifier modifier : modifiers) {
            switch (modifier) {
            case KeyboardModifier::alt:
                flags |= MOD_ALT;
                break;
            case KeyboardModifier::control:
                flags |= MOD_CONTROL;
                break;
            case KeyboardModifier::meta:
                flags |= MOD_WIN;
                break;
            case KeyboardModifier::shift:
                flags |= MOD_SHIFT;
                break;
            // RegisterHotKey has no CapsLock or fn modifier, so a combination that asks for either
            // is refused as a whole.
            case KeyboardModifier::capsLock:
            case KeyboardModifier::fn:
                return HotKeyGrab::unsupported;
            }
        }
        if (!hid)
            return HotKeyGrab::unsupported;
        // Hotkey ids of an application lie in 0x0000..0xBFFF.
        const int nativeId = int(m_ids.size()) + 1;
        if (!RegisterHotKey(nullptr, nativeId, flags, hid->virtualKey))
            return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED ? HotKeyGrab::taken : HotKeyGrab::unsupported;
        m_ids.push_back(id);
        return HotKeyGrab::grabbed;
    }

    void releaseAll() override
    {
        for (size_t index = 0; index < m_ids.size(); ++index)
            UnregisterHotKey(nullptr, int(index) + 1);
        m_ids.clear();
    }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        // wParam carries the native id given to RegisterHotKey; values outside 1..m_ids.size() are
        // left to other handlers.
        if (msg->message != WM_HOTKEY || msg->wParam < 1 || msg->wParam > m_ids.size())
            return false;
        Q_EMIT activated(m_ids[msg->wParam - 1]);
        return true;
    }

    std::vector<int> m_ids; // the caller's id of native id index + 1
};

} // namespace

std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys()
{
    return std::make_unique<WindowsGlobalHotKeys>();
}

} // namespace platform
