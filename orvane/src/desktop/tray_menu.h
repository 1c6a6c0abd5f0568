#pragma once

#include "models/view_state.h"

#include <QList>
#include <QString>

// What a tray menu item does; the tray hands it to the controller (copyEnvVar it does itself).
enum class TrayAction
{
    none, // separators
    show,
    toggleStart,
    modeRule,
    modeGlobal,
    modeDirect,
    tun,
    systemProxy,
    autoLaunch,
    copyEnvVar,
    exit
};

struct TrayMenuItem
{
    enum class Type
    {
        normal,
        checkbox,
        separator
    };

    int id = 0; // fresh for every item of every build
    Type type = Type::normal;
    QString label;
    bool checked = false;
    bool disabled = false; // separators only
    TrayAction action = TrayAction::none;
};

// The tray's context menu for a state: show, start or stop, the three modes, TUN and system proxy while the
// proxy runs, start at login, copying the proxy variable, exit; labels in the current locale.
QList<TrayMenuItem> buildTrayMenu(const TrayState &state);

// The resource path of the tray icon: stopped, running, running with TUN.
QString trayIconPath(const TrayState &state);

// The text the copy item puts on the clipboard.
QString proxyEnvironmentText(qint64 port);
