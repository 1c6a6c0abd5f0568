/*
 * Installs system-wide hotkeys on X11 through xcb. The constructor takes Qt's X connection and
 * root window, finds which modifier bit NumLock sets, and installs the object as a native event
 * filter. grab turns the HID usage into a keysym through hidKey, then into a keycode from the
 * server's keyboard map, and grabs that keycode on the root window once for each lock variant;
 * each complete grab is recorded as a Binding. The filter matches root-window key events against
 * the bindings and uses m_down to emit activated once per press. Without an X connection, grab
 * answers unavailable and the other calls do nothing.
 */
#include "platform/global_hotkeys.h"
#include "platform/hid_keys.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

namespace {

// The keysym findNumLockMask looks up to learn which keycode, and so which modifier row, belongs
// to NumLock.
constexpr quint32 numLockKeysym = 0xff7f;
// The X error code that grab reads as another client already holding the combination; any other
// grab error is reported as unsupported.
constexpr quint8 badAccess = 10;

// One complete grab. Only the bare mask is kept: releaseAll rebuilds the lock variants from it,
// and the filter compares event states against it after masking the locks out.
struct Binding
{
    int id;
    xcb_keycode_t keycode;
    quint16 modifiers; // without the lock variants
};

// xcb hands replies and errors to the caller as malloc'd memory that must be released with free;
// XcbReply does that on every return path.
struct FreeDeleter
{
    void operator()(void *pointer) const
    {
        std::free(pointer);
    }
};

template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

class X11GlobalHotKeys final : public GlobalHotKeys, private QAbstractNativeEventFilter
{
public:
    X11GlobalHotKeys()
    {
        // With no QGuiApplication, or no X11 native interface, m_connection stays null and every
        // later call takes its no-connection branch.
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        m_connection = x11 ? x11->connection() : nullptr;
        if (m_connection) {
            // The first screen's root window: a grab there receives the keys whichever window has
            // the focus.
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            // This must run before any grab, because lockVariants combines each mask with
            // m_numLockMask.
            m_numLockMask = findNumLockMask();
            qGuiApp->installNativeEventFilter(this);
        }
    }

    ~X11GlobalHotKeys() override
    {
        if (!m_connection)
            return;
        releaseAll();
        qGuiApp->removeNativeEventFilter(this);
    }

    HotKeyGrab grab(int id, qint64 key, const QSet<KeyboardModifier> &modifiers) override
    {
        if (!m_connection)
            return HotKeyGrab::unavailable;
        const std::optional<HidKey> hid = hidKey(key);
        const std::optional<quint16> mask = modifierMask(modifiers);
        if (!hid || !mask)
            return HotKeyGrab::unsupported;
        const std::optional<xcb_keycode_t> keycode = keycodeOf(hid->keysym);
        if (!keycode)
            return HotKeyGrab::unsupported;

        std::vector<quint16> grabbed;
        for (const quint16 variant : lockVariants(*mask)) {
            // owner_events is 1, and both grab modes are asynchronous so the keyboard is never
            // frozen. The checked request plus xcb_request_check waits for the server, so an error
            // can be tied to this one variant.
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, variant, *keycode,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            const XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
            if (error) {
                // The variants taken already go back, so a half-bound combination never lingers.
                for (const quint16 taken : grabbed)
                    xcb_ungrab_key(m_connection, *keycode, m_root, taken);
                xcb_flush(m_connection);
                return error->error_code == badAccess ? HotKeyGrab::taken : HotKeyGrab::unsupported;
            }
            grabbed.push_back(variant);
        }
        // The mask is stored without lock bits; the keycode is the one found at grab time.
        m_bindings.push_back({id, *keycode, *mask});
        return HotKeyGrab::grabbed;
    }

    void releaseAll() override
    {
        if (!m_connection)
            return;
        for (const Binding &binding : m_bindings) {
            for (const quint16 variant : lockVariants(binding.modifiers))
                xcb_ungrab_key(m_connection, binding.keycode, m_root, variant);
        }
        xcb_flush(m_connection);
        m_bindings.clear();
        m_down.clear();
    }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The high bit marks events delivered through SendEvent; clearing it handles them like
        // real key events.
        const quint8 type = event->response_type & ~0x80;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        // Only events delivered to the root window can come from these grabs.
        if (key->event != m_root)
            return false;
        for (const Binding &binding : m_bindings) {
            // Example with Control (0x4) bound and NumLock on Mod2 (0x10): a press with NumLock
            // and CapsLock on has state 0x16; ignored is 0x12, so 0x16 & ~0x12 & 0xff is 0x4,
            // which matches. The 0xff drops the pointer-button bits.
            const quint16 ignored = m_numLockMask | (binding.modifiers & XCB_MOD_MASK_LOCK ? 0 : XCB_MOD_MASK_LOCK);
            if (binding.keycode != key->detail || (key->state & ~ignored & 0xff) != binding.modifiers)
                continue;
            if (type == XCB_KEY_RELEASE) {
                // Forgetting the id on release lets the next press fire again.
                std::erase(m_down, binding.id);
            } else if (std::find(m_down.begin(), m_down.end(), binding.id) == m_down.end()) {
                // Auto-repeat sends further presses while the key is held; only the first one counts.
                m_down.push_back(binding.id);
                Q_EMIT activated(binding.id);
            }
            // Returning true consumes the event, so Qt does not deliver it any further.
            return true;
        }
        return false;
    }

    // Alt maps to Mod1 and meta to Mod4. An empty set gives mask 0, which binds the bare key; fn
    // makes the whole combination unsupported.
    static std::optional<quint16> modifierMask(const QSet<KeyboardModifier> &modifiers)
    {
        quint16 mask = 0;
        for (const KeyboardModifier modifier : modifiers) {
            switch (modifier) {
            case KeyboardModifier::alt:
                mask |= XCB_MOD_MASK_1;
                break;
            case KeyboardModifier::capsLock:
                mask |= XCB_MOD_MASK_LOCK;
                break;
            case KeyboardModifier::control:
                mask |= XCB_MOD_MASK_CONTROL;
                break;
            case KeyboardModifier::meta:
                mask |= XCB_MOD_MASK_4;
                break;
            case KeyboardModifier::shift:
                mask |= XCB_MOD_MASK_SHIFT;
                break;
            case KeyboardModifier::fn:
                return std::nullopt; // handled by the keyboard itself, never seen by X
            }
        }
        return mask;
    }

    // The modifier states that count as the binding: with NumLock and CapsLock on or off (CapsLock only where the
    // binding does not ask for it).
    std::vector<quint16> lockVariants(quint16 mask) const
    {
        // Example with Control (0x4) and NumLock 0x10: {0x4, 0x14, 0x6, 0x16}. A mask that already
        // holds Lock yields only the first two variants.
        std::vector<quint16> variants{mask, quint16(mask | m_numLockMask)};
        if (!(mask & XCB_MOD_MASK_LOCK)) {
            variants.push_back(mask | XCB_MOD_MASK_LOCK);
            variants.push_back(mask | XCB_MOD_MASK_LOCK | m_numLockMask);
        }
        return variants;
    }

    // The modifier NumLock sets in this server's map; Mod2 almost everywhere.
    quint16 findNumLockMask() const
    {
        const std::optional<xcb_keycode_t> numLock = keycodeOf(numLockKeysym);
        const XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
        // Falls back to Mod2 when the keysym has no keycode or the modifier map cannot be read.
        if (!numLock || !mapping)
            return XCB_MOD_MASK_2;
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        // The map holds eight rows (Shift, Lock, Control, Mod1 to Mod5) of keycodes_per_modifier
        // keycodes each, and the row index is the bit number. NumLock found in row 4 gives 1 << 4
        // = 0x10, Mod2.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int index = 0; index < perModifier; ++index) {
                if (keycodes[modifier * perModifier + index] == *numLock)
                    return quint16(1u << modifier);
            }
        }
        return XCB_MOD_MASK_2;
    }

    // The keycode whose unshifted symbol is `keysym` in the server's current keyboard map.
    std::optional<xcb_keycode_t> keycodeOf(quint32 keysym) const
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        // The number of keycodes the server uses. For example, min 8 and max 255 give 248.
        const quint8 count = setup->max_keycode - setup->min_keycode + 1;
        const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr));
        if (!mapping)
            return std::nullopt;
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perKeycode = mapping->keysyms_per_keycode;
        // The search goes column by column, so a keycode that has the keysym in its first column
        // wins over one that has it only in a later column.
        for (int column = 0; column < perKeycode; ++column) {
            for (int index = 0; index < count; ++index) {
                if (symbols[index * perKeycode + column] == keysym)
                    return xcb_keycode_t(setup->min_keycode + index);
            }
        }
        return std::nullopt;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    quint16 m_numLockMask = XCB_MOD_MASK_2;
    std::vector<Binding> m_bindings;
    // Ids whose keys are held down right now, between the press and the release.
    std::vector<int> m_down;
};

} // namespace

std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys()
{
    return std::make_unique<X11GlobalHotKeys>();
}

} // namespace platform
