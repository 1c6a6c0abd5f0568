/*
 * Binds the stored hotkey list system-wide and turns activations back into actions. update
 * releases every binding and grabs each usable entry, using its list index as the id. The
 * activation handler looks that id up in the stored list, so ids and list positions have to stay
 * in step. shortcutText gives the readable name used in logs and notices.
 */
#include "desktop/hotkey_manager.h"

#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "platform/hid_keys.h"

#include <QStringList>

HotKeyManager::HotKeyManager(platform::GlobalHotKeys &hotKeys, ActionSink sink, Report report, QObject *parent)
    : QObject(parent), m_hotKeys(hotKeys), m_sink(std::move(sink)), m_report(std::move(report))
{
    connect(&m_hotKeys, &platform::GlobalHotKeys::activated, this, [this](int id) {
        // Ids outside the stored list, and any activation before the first update, are ignored.
        if (m_actions && id >= 0 && id < m_actions->size())
            m_sink(m_actions->at(id).action);
    });
}

void HotKeyManager::update(const QList<HotKeyAction> &actions)
{
    // m_actions starts empty, so the first update always binds, even when the list is empty. An
    // unchanged list is neither released nor grabbed again.
    if (m_actions == actions)
        return;
    m_hotKeys.releaseAll();
    m_actions = actions;
    for (qsizetype index = 0; index < actions.size(); ++index) {
        const HotKeyAction &action = actions.at(index);
        // Skipped entries keep their index, so the ids of later entries still match their
        // positions.
        if (!action.key || action.modifiers.isEmpty())
            continue;
        switch (m_hotKeys.grab(int(index), *action.key, action.modifiers)) {
        case platform::HotKeyGrab::grabbed:
            break;
        case platform::HotKeyGrab::taken:
            commonPrint().log(QStringLiteral("hotkey taken: ") + shortcutText(action), LogLevel::warning);
            m_report(appLocalizations().hotKeyTakenTip(shortcutText(action)));
            break;
        case platform::HotKeyGrab::unsupported:
            commonPrint().log(QStringLiteral("hotkey not supported here: ") + shortcutText(action), LogLevel::warning);
            break;
        case platform::HotKeyGrab::unavailable:
            commonPrint().log(QStringLiteral("no system-wide hotkeys on this display"), LogLevel::warning);
            // This case ends the loop, so no later entry is tried, although m_actions already
            // holds the new list.
            return;
        }
    }
}

QString HotKeyManager::shortcutText(const HotKeyAction &action)
{
    // In the usual order of the platforms' menus, whatever order the set holds them in.
    static const QList<QPair<KeyboardModifier, QString>> modifierNames{
        {KeyboardModifier::control, QStringLiteral("Ctrl")},      {KeyboardModifier::alt, QStringLiteral("Alt")},
        {KeyboardModifier::shift, QStringLiteral("Shift")},       {KeyboardModifier::meta, QStringLiteral("Meta")},
        {KeyboardModifier::capsLock, QStringLiteral("CapsLock")}, {KeyboardModifier::fn, QStringLiteral("Fn")}};
    QStringList parts;
    // The order comes from this table, not from the set, so {shift, control} gives "Ctrl+Shift".
    for (const auto &[modifier, name] : modifierNames) {
        if (action.modifiers.contains(modifier))
            parts << name;
    }
    // A key code hidKey does not know is shown in hex, such as "0x1f4". A binding without a key
    // shows only its modifiers.
    const std::optional<platform::HidKey> key = action.key ? platform::hidKey(*action.key) : std::nullopt;
    if (key)
        parts << QString::fromLatin1(key->name);
    else if (action.key)
        parts << QStringLiteral("0x") + QString::number(*action.key, 16);
    return parts.join(QLatin1Char('+'));
}
