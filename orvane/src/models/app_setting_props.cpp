/*
 * Supplies the default dashboard cards and the forgiving and strict readers of the general
 * settings.
 */
#include "models/app_setting_props.h"

QList<DashboardWidget> defaultDashboardWidgets()
{
    return {DashboardWidget::accelerationMode, DashboardWidget::networkDetection, DashboardWidget::trafficUsage};
}

QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &json)
{
    // Null and any non-array value skip the read and take the default cards.
    if (json.is_array()) {
        try {
            return rec::fromJson<QList<DashboardWidget>>(json);
        } catch (const RecordReadError &) {
            // one unknown card discards the whole stored list
        }
    }
    return defaultDashboardWidgets();
}

AppSettingProps AppSettingProps::safeFromJson(const Json &json)
{
    // Null gives the member defaults, e.g. locale zh_CN with autoLaunch on; any other value goes
    // to fromJson, whose errors propagate.
    return json.is_null() ? AppSettingProps{} : fromJson(json);
}

ORVANE_RECORD_DEFINE(AppSettingProps)
