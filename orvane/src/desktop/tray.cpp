#include "desktop/tray.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>

Tray::Tray(ActionSink sink, std::function<void()> onActivity, QObject *parent)
    : QObject(parent), m_sink(std::move(sink)), m_onActivity(std::move(onActivity))
{
}

Tray::~Tray()
{
    destroy();
}

void Tray::update(const TrayState &state)
{
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_sink(TrayAction::show);
        });
    }
    m_icon->setIcon(QIcon(trayIconPath(state)));
    m_icon->setToolTip(tooltip());
    m_port = state.port;
    m_items = buildTrayMenu(state);
    setMenu();
    m_icon->show();
    updateTrayTitle(state.showTrayTitle);
}

void Tray::updateTrayTitle(bool) {}

void Tray::destroy()
{
    // Exit is one of the menu's own items: the menu and the icon go once its click has been handled.
    if (m_icon) {
        m_icon->hide();
        m_icon->deleteLater();
        m_icon = nullptr;
    }
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}

bool Tray::isShown() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::setMenu()
{
    // The old menu may be the one whose item was just clicked: let it finish its signal first.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu();
    for (const TrayMenuItem &item : std::as_const(m_items)) {
        if (item.type == TrayMenuItem::Type::separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.label);
        action->setCheckable(item.type == TrayMenuItem::Type::checkbox);
        action->setChecked(item.checked);
        action->setEnabled(!item.disabled);
        action->setData(item.id);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { choose(id); });
    }
    m_icon->setContextMenu(m_menu);
}

void Tray::choose(int itemId)
{
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [itemId](const TrayMenuItem &item) { return item.id == itemId; });
    if (found == m_items.cend())
        return;
    const TrayMenuItem item = *found;
    if (item.action == TrayAction::copyEnvVar)
        QGuiApplication::clipboard()->setText(proxyEnvironmentText(m_port));
    else
        m_sink(item.action);
    if (m_onActivity)
        m_onActivity();
    // A checkbox toggles itself when clicked; the menu shows the state, not the click, until the state changes.
    if (!m_menu)
        return;
    for (QAction *action : m_menu->actions()) {
        if (action->data().toInt() == itemId)
            action->setChecked(item.checked);
    }
}
