/*
 * Builds the tray menu as a plain list of items, chooses the tray icon resource and forms the
 * proxy variable text; Tray turns the list into a QMenu and finds a clicked item again by its id.
 */
#include "desktop/tray_menu.h"

#include "l10n/app_localizations.h"

namespace {

int nextItemId()
{
    // One counter serves every build, so ids keep rising and an id from an older menu matches no
    // item of a newer list.
    static int lastId = 0;
    return ++lastId;
}

TrayMenuItem item(TrayMenuItem::Type type, const QString &label, bool checked, TrayAction action)
{
    return {nextItemId(), type, label, checked, false, action};
}

TrayMenuItem separator()
{
    // Separators are marked disabled and carry no action.
    return {nextItemId(), TrayMenuItem::Type::separator, QString(), false, true, TrayAction::none};
}

} // namespace

QList<TrayMenuItem> buildTrayMenu(const TrayState &state)
{
    using Type = TrayMenuItem::Type;
    const AppLocalizations &texts = appLocalizations();
    QList<TrayMenuItem> menu;
    menu << item(Type::normal, texts.show(), false, TrayAction::show)
         // A checkbox that is never shown checked: its label says what it does.
         << item(Type::checkbox, state.isStart ? texts.stop() : texts.start(), false, TrayAction::toggleStart)
         << separator()
         << item(Type::checkbox, QStringLiteral("智能分流"), state.mode == Mode::rule, TrayAction::modeRule)
         << item(Type::checkbox, QStringLiteral("全域加速"), state.mode == Mode::global, TrayAction::modeGlobal)
         << item(Type::checkbox, texts.direct(), state.mode == Mode::direct, TrayAction::modeDirect) << separator();
    // The TUN and system proxy items appear only while the proxy runs.
    if (state.isStart) {
        menu << item(Type::checkbox, texts.tun(), state.tunEnable, TrayAction::tun)
             << item(Type::checkbox, texts.systemProxy(), state.systemProxy, TrayAction::systemProxy) << separator();
    }
    menu << item(Type::checkbox, texts.autoLaunch(), state.autoLaunch, TrayAction::autoLaunch)
         << item(Type::normal, texts.copyEnvVar(), false, TrayAction::copyEnvVar) << separator()
         << item(Type::normal, texts.exit(), false, TrayAction::exit);
    return menu;
}

QString trayIconPath(const TrayState &state)
{
    // Stopped gives status_1, running gives status_2, and running with TUN gives status_3.
    if (!state.isStart)
        return QStringLiteral(":/assets/images/icon/status_1.ico");
    return state.tunEnable ? QStringLiteral(":/assets/images/icon/status_3.ico")
                           : QStringLiteral(":/assets/images/icon/status_2.ico");
}

QString proxyEnvironmentText(qint64 port)
{
    return QStringLiteral("set $env:all_proxy=") + QStringLiteral("http://127.0.0.1:") + QString::number(port);
}
