#pragma once

#include "desktop/tray_menu.h"

#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;

// The tray icon with its context menu. A left click on the icon shows the window; a chosen item's action goes to
// the action sink without waiting (the copy item is handled here), followed by the activity callback, which
// keeps frames running for a while (Render::active).
//
//     Tray tray([&controller](TrayAction action) { controller.runTrayAction(action); },
//               [&window] { window.render().active(); });
//     tray.update(state); // on every change of the tray state
class Tray : public QObject
{
    Q_OBJECT

public:
    using ActionSink = std::function<void(TrayAction)>;

    explicit Tray(ActionSink sink, std::function<void()> onActivity = {}, QObject *parent = nullptr);
    ~Tray() override;

    // Icon and tooltip, then a freshly built menu.
    void update(const TrayState &state);
    // Nothing to show beside the icon on this platform.
    void updateTrayTitle(bool showTrayTitle);
    // Removes the icon; a later update shows it again.
    void destroy();
    // The icon is there and a tray host docks it.
    bool isShown() const;

    const QList<TrayMenuItem> &items() const
    {
        return m_items;
    }
    QMenu *menu() const
    {
        return m_menu;
    }
    QSystemTrayIcon *icon() const
    {
        return m_icon;
    }

    static QString tooltip()
    {
        return QStringLiteral("Velmora Orvane");
    }

    // Runs the item with that id of the current menu, as a click on it does; unknown ids do nothing.
    void choose(int itemId);

private:
    void setMenu();

    ActionSink m_sink;
    std::function<void()> m_onActivity;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QList<TrayMenuItem> m_items;
    qint64 m_port = 0;
};
