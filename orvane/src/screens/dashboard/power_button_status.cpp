/*
 * Derives the dashboard centre's view from plain inputs. syncStatusMessage names the first cause
 * of syncing. centerView picks the button's status, whether it may be pressed, and the status
 * line's text, icon and tone, testing its cases in a fixed order. Neither function keeps any
 * state.
 */
#include "screens/dashboard/power_button_status.h"

#include "screens/dashboard/dashboard_icons.h"

QString syncStatusMessage(bool initialized, bool proxiesLoading, bool configFetching, bool coreUnavailable)
{
    // The order sets precedence: an unavailable core outranks every other cause. The fallback
    // covers the account still loading, the only other case in which centerView counts as syncing.
    if (coreUnavailable)
        return QStringLiteral("核心不可用，请检查安装或重启应用");
    if (!initialized)
        return QStringLiteral("正在初始化...");
    if (configFetching)
        return QStringLiteral("正在同步云端线路...");
    if (proxiesLoading)
        return QStringLiteral("正在加载线路...");
    return QStringLiteral("正在加载账户信息...");
}

CenterView centerView(const CenterInputs &in)
{
    CenterView view;
    // Until the account has arrived the plan is unknown: that is loading too, not a plan that is missing.
    view.syncing = !in.initialized || in.proxiesLoading || in.configFetching || in.coreUnavailable ||
                   (!in.accountKnown && !in.accountFailure);
    // The plan must be current and nothing may still be loading; a failed account load ends
    // syncing but leaves the button disabled unless the plan is current.
    view.enabled = in.planCurrent && !view.syncing;
    view.enhanced = in.tunOn;

    // With the switch on, a proxy not yet running or a line still being checked shows connecting.
    // For example, systemProxy, running and isCheckingLine all true gives connecting.
    const bool connecting = in.systemProxy && (!in.running || in.isCheckingLine);
    const bool lineDown = in.systemProxy && in.running && !in.isCheckingLine && !in.isReachable;
    const bool autoLine = in.chosenLine && *in.chosenLine == autoLineName;
    // A down line under the automatic choice counts as switching, which also shows connecting; a
    // down line chosen by hand shows on, with the error text.
    const bool switching = lineDown && autoLine;
    if (!in.systemProxy)
        view.status = GlowPowerButtonStatus::off;
    else if (connecting || switching)
        view.status = GlowPowerButtonStatus::connecting;
    else
        view.status = GlowPowerButtonStatus::on;
    // The line name is kept only while the line is up; otherwise it is empty and no line suffix is
    // added.
    const QString lineName = in.systemProxy && in.running && in.isReachable ? in.lineInUse.trimmed() : QString();

    const QString prefix = in.tunOn ? QStringLiteral("增强模式 · ") : QString();
    const char16_t activeIcon = in.tunOn ? DashboardIcons::gamepad : DashboardIcons::checkCircleOutline;
    const char16_t busyIcon = in.tunOn ? DashboardIcons::gamepad : DashboardIcons::sync;
    view.tone = CenterTone::primary;
    if (view.syncing) {
        view.text = syncStatusMessage(in.initialized, in.proxiesLoading, in.configFetching, in.coreUnavailable);
        view.icon = 0;
        view.tone = CenterTone::muted;
    } else if (!in.systemProxy && !in.accountKnown) {
        // Reached only with accountFailure set: an unknown account with no failure counts as
        // syncing, and the first branch has already taken it.
        view.text = *in.accountFailure;
        view.icon = DashboardIcons::errorOutline;
        view.tone = CenterTone::error;
    } else if (!in.systemProxy && !in.planCurrent) {
        // The button cannot be pressed: the text says why, as the subscription card above does.
        view.text = QStringLiteral("当前没有可用的订阅，请先选购套餐");
        view.icon = DashboardIcons::errorOutline;
        view.tone = CenterTone::muted;
    } else if (!in.systemProxy) {
        view.text = in.tunOn ? QStringLiteral("增强模式已开启，连接后生效") : QStringLiteral("准备就绪，点击开启加速");
        view.icon = activeIcon;
        view.tone = CenterTone::muted;
    } else if (connecting) {
        view.text =
            prefix + (autoLine ? QStringLiteral("智能分流正在选择可用线路...") : QStringLiteral("正在连接线路..."));
        view.icon = busyIcon;
    } else if (switching) {
        view.text = prefix + QStringLiteral("智能分流正在切换可用线路...");
        view.icon = busyIcon;
    } else if (lineDown) {
        view.text = QStringLiteral("当前线路不可用，请切换其他线路");
        view.icon = DashboardIcons::errorOutline;
        view.tone = CenterTone::error;
    } else {
        view.text = prefix + (in.ruleView ? QStringLiteral("智能分流中") : QStringLiteral("全域加速中"));
        // A name that is empty after trimming leaves only the mode text.
        if (!lineName.isEmpty())
            view.text += QStringLiteral(" · 当前线路：") + lineName;
        view.icon = activeIcon;
    }
    return view;
}
