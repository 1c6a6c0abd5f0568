#pragma once

// The general application settings of the settings document.

#include "enum/enum.h"
#include "models/record.h"

#include <QList>
#include <QString>

#include <optional>

// The dashboard cards of a fresh installation, in their order.
QList<DashboardWidget> defaultDashboardWidgets();

// The dashboard cards stored as a JSON array of wire names, in their stored order. Null, a value that is not an
// array, or an array with any element that is not a known card name gives the whole default list. Never fails.
QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &json);

struct AppSettingProps
{
    // Language and country code joined by "_".
    std::optional<QString> locale = QStringLiteral("zh_CN");
    QList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    // Passed with every current-traffic and total-traffic request of the update tick.
    bool onlyStatisticsProxy = false;
    // Start at login.
    bool autoLaunch = true;
    // The main window stays hidden when the controller starts.
    bool silentLaunch = false;
    bool autoRun = false;
    // The core streams its log lines and the logs page is listed.
    bool openLogs = false;
    // After a line switch all connections are closed (on) or reset (off).
    bool closeConnections = true;
    // Delay-test address for groups that name none of their own.
    QString testUrl = QStringLiteral("https://www.gstatic.com/generate_204");
    bool isAnimateToPage = true;
    bool autoCheckUpdate = false;
    bool showLabel = false;
    bool disclaimerAccepted = false;
    bool crashlyticsTip = false;
    bool crashlytics = false;
    // Closing the window hides it (on) or exits the application (off).
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RestoreStrategy restoreStrategy = RestoreStrategy::compatible;
    bool showTrayTitle = true;

    // Null gives the defaults; an object is read strictly and its errors reach the caller.
    static AppSettingProps safeFromJson(const Json &json);

    // "dashboardWidgets" reads as dashboardWidgetsSafeFormJson does, except that a value that is not an array
    // fails the read.
    ORVANE_RECORD(AppSettingProps, ORVANE_FIELD(locale), ORVANE_FIELD(dashboardWidgets, rec::Lenient{}),
                  ORVANE_FIELD(onlyStatisticsProxy), ORVANE_FIELD(autoLaunch), ORVANE_FIELD(silentLaunch),
                  ORVANE_FIELD(autoRun), ORVANE_FIELD(openLogs), ORVANE_FIELD(closeConnections), ORVANE_FIELD(testUrl),
                  ORVANE_FIELD(isAnimateToPage), ORVANE_FIELD(autoCheckUpdate), ORVANE_FIELD(showLabel),
                  ORVANE_FIELD(disclaimerAccepted), ORVANE_FIELD(crashlyticsTip), ORVANE_FIELD(crashlytics),
                  ORVANE_FIELD(minimizeOnExit), ORVANE_FIELD(hidden), ORVANE_FIELD(developerMode),
                  ORVANE_FIELD(restoreStrategy), ORVANE_FIELD(showTrayTitle))
};
