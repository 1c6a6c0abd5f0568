// System-wide hotkeys on an X server of the test's own: key presses come from XTest, and "another program" is a
// second X connection that grabs a combination first.
#include "desktop/hotkey_manager.h"
#include "desktop/xvfb_display.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr qint64 keyJ = 0x0007000d;
constexpr qint64 keyK = 0x0007000e;
constexpr qint64 keyF5 = 0x0007003e;

HotKeyAction binding(HotAction action, std::optional<qint64> key, QSet<KeyboardModifier> modifiers)
{
    return HotKeyAction{action, key, modifiers};
}

} // namespace

class HotKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aPressedHotKeyRunsItsAction();
    void numLockAndCapsLockDoNotBreakTheBinding();
    void numLockOnAnotherModifierIsFound();
    void aCombinationAnotherProgramHoldsIsReportedAndTheOthersStillWork();
    void aBindingWithoutModifiersOrKeyIsSkipped();
    void aNewListReleasesTheOldBindings();

private:
    void press(const QList<KeySym> &keys);
    bool otherClientCanGrab(KeySym key, unsigned int modifiers);

    Display *other = nullptr; // another program's connection
    std::unique_ptr<platform::GlobalHotKeys> hotKeys;
    std::unique_ptr<HotKeyManager> manager;
    QList<HotAction> ran;
    QStringList reports;
};

void HotKeysTest::initTestCase()
{
    other = XOpenDisplay(nullptr);
    QVERIFY(other);
    int event = 0, error = 0, major = 0, minor = 0;
    QVERIFY(XTestQueryExtension(other, &event, &error, &major, &minor));
}

void HotKeysTest::cleanupTestCase()
{
    XCloseDisplay(other);
}

void HotKeysTest::init()
{
    ran.clear();
    reports.clear();
    hotKeys = platform::makeGlobalHotKeys();
    manager = std::make_unique<HotKeyManager>(
        *hotKeys, [this](HotAction action) { ran << action; }, [this](const QString &m) { reports << m; });
}

void HotKeysTest::cleanup()
{
    manager.reset();
    hotKeys.reset();
    XUngrabKey(other, AnyKey, AnyModifier, DefaultRootWindow(other));
    XSync(other, False);
}

void HotKeysTest::press(const QList<KeySym> &keys)
{
    for (const KeySym key : keys)
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, key), True, CurrentTime);
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, *key), False, CurrentTime);
    XSync(other, False);
}

bool HotKeysTest::otherClientCanGrab(KeySym key, unsigned int modifiers)
{
    static bool failed = false;
    failed = false;
    const auto previous = XSetErrorHandler([](Display *, XErrorEvent *) -> int {
        failed = true;
        return 0;
    });
    XGrabKey(other, XKeysymToKeycode(other, key), modifiers, DefaultRootWindow(other), True, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    XSetErrorHandler(previous);
    XUngrabKey(other, XKeysymToKeycode(other, key), modifiers, DefaultRootWindow(other));
    XSync(other, False);
    return !failed;
}

void HotKeysTest::aPressedHotKeyRunsItsAction()
{
    manager->update({binding(HotAction::start, keyK, {KeyboardModifier::control, KeyboardModifier::alt}),
                     binding(HotAction::view, keyF5, {KeyboardModifier::shift})});
    QVERIFY(reports.isEmpty());
    press({XK_Control_L, XK_Alt_L, XK_k});
    QTRY_COMPARE(ran, QList<HotAction>{HotAction::start});
    press({XK_Shift_L, XK_F5});
    QTRY_COMPARE(ran, (QList<HotAction>{HotAction::start, HotAction::view}));
    // K with Shift too is another combination: the bound key pressed after it is the next action to run.
    press({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_k});
    press({XK_Shift_L, XK_F5});
    QTRY_COMPARE(ran.size(), 3);
    QCOMPARE(ran, (QList<HotAction>{HotAction::start, HotAction::view, HotAction::view}));
}

void HotKeysTest::numLockAndCapsLockDoNotBreakTheBinding()
{
    manager->update({binding(HotAction::mode, keyK, {KeyboardModifier::control, KeyboardModifier::alt})});
    for (const KeySym lock : {XK_Num_Lock, XK_Caps_Lock}) {
        press({lock}); // on
        press({XK_Control_L, XK_Alt_L, XK_k});
        press({lock}); // off again
    }
    QTRY_COMPARE(ran, (QList<HotAction>{HotAction::mode, HotAction::mode}));
}

void HotKeysTest::numLockOnAnotherModifierIsFound()
{
    // Some keyboard maps put NumLock on Mod3 instead of Mod2.
    const KeyCode numLock = XKeysymToKeycode(other, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(other);
    const XModifierKeymap *original = XGetModifierMapping(other);
    map = XDeleteModifiermapEntry(map, numLock, Mod2MapIndex);
    map = XInsertModifiermapEntry(map, numLock, Mod3MapIndex);
    QCOMPARE(XSetModifierMapping(other, map), MappingSuccess);
    XFreeModifiermap(map);
    XSync(other, False);

    manager.reset();
    hotKeys = platform::makeGlobalHotKeys(); // reads the map anew
    manager = std::make_unique<HotKeyManager>(
        *hotKeys, [this](HotAction action) { ran << action; }, [this](const QString &m) { reports << m; });
    manager->update({binding(HotAction::view, keyK, {KeyboardModifier::control, KeyboardModifier::alt})});
    press({XK_Num_Lock});
    press({XK_Control_L, XK_Alt_L, XK_k});
    press({XK_Num_Lock});
    QTRY_COMPARE(ran, QList<HotAction>{HotAction::view});

    QCOMPARE(XSetModifierMapping(other, const_cast<XModifierKeymap *>(original)), MappingSuccess);
    XFreeModifiermap(const_cast<XModifierKeymap *>(original));
    XSync(other, False);
}

void HotKeysTest::aCombinationAnotherProgramHoldsIsReportedAndTheOthersStillWork()
{
    XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask, DefaultRootWindow(other), True,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    manager->update({binding(HotAction::proxy, keyJ, {KeyboardModifier::control, KeyboardModifier::alt}),
                     binding(HotAction::tun, keyK, {KeyboardModifier::control, KeyboardModifier::alt})});
    QCOMPARE(reports, QStringList{appLocalizations().hotKeyTakenTip(QStringLiteral("Ctrl+Alt+J"))});
    press({XK_Control_L, XK_Alt_L, XK_k});
    QTRY_COMPARE(ran, QList<HotAction>{HotAction::tun});
    // The other program keeps its combination; ours did not take any of its lock variants.
    XUngrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    QVERIFY(otherClientCanGrab(XK_j, ControlMask | Mod1Mask | Mod2Mask));
}

void HotKeysTest::aBindingWithoutModifiersOrKeyIsSkipped()
{
    manager->update({binding(HotAction::start, keyK, {}),
                     binding(HotAction::view, std::nullopt, {KeyboardModifier::control}),
                     binding(HotAction::tun, keyJ, {KeyboardModifier::control, KeyboardModifier::alt})});
    QVERIFY(otherClientCanGrab(XK_k, 0));
    press({XK_k});
    // The bound combination pressed after it is the next action to run.
    press({XK_Control_L, XK_Alt_L, XK_j});
    QTRY_COMPARE(ran.size(), 1);
    QCOMPARE(ran, QList<HotAction>{HotAction::tun});
    QVERIFY(reports.isEmpty());
}

void HotKeysTest::aNewListReleasesTheOldBindings()
{
    manager->update({binding(HotAction::start, keyK, {KeyboardModifier::control, KeyboardModifier::alt})});
    QVERIFY(!otherClientCanGrab(XK_k, ControlMask | Mod1Mask));
    manager->update({binding(HotAction::start, keyJ, {KeyboardModifier::control, KeyboardModifier::alt})});
    QVERIFY(otherClientCanGrab(XK_k, ControlMask | Mod1Mask));
    QVERIFY(!otherClientCanGrab(XK_j, ControlMask | Mod1Mask));
}

ORVANE_XVFB_TEST_MAIN(tst_desktop_hotkeys, HotKeysTest)
#include "tst_desktop_hotkeys.moc"
