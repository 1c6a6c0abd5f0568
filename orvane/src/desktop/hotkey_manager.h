#pragma once

#include "models/hot_key_action.h"
#include "platform/global_hotkeys.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

// The stored hotkeys bound system-wide. Every change of the list releases all bindings and binds the new list;
// bindings without a key or without modifiers are skipped. A combination another program holds is reported to
// the user and the others are bound all the same.
//
//     HotKeyManager hotKeys(*globalHotKeys, [&](HotAction a) { controller.runHotAction(a); },
//                           [&](const QString &message) { globalState.showNotifier(message); });
//     container.listen(hotKeyActionsProvider, [&](const QList<HotKeyAction> &l) { hotKeys.update(l); },
//                      FireImmediately::yes).bindTo(owner);
class HotKeyManager : public QObject
{
    Q_OBJECT

public:
    using ActionSink = std::function<void(HotAction)>;
    using Report = std::function<void(const QString &message)>;

    HotKeyManager(platform::GlobalHotKeys &hotKeys, ActionSink sink, Report report, QObject *parent = nullptr);

    void update(const QList<HotKeyAction> &actions);

    // "Ctrl+Alt+K": how a binding is named to the user.
    static QString shortcutText(const HotKeyAction &action);

private:
    platform::GlobalHotKeys &m_hotKeys;
    ActionSink m_sink;
    Report m_report;
    std::optional<QList<HotKeyAction>> m_actions;
};
