/*
 * Gathers in one record every value the application tracks while running: navigation and layout,
 * groups and their delays, providers, the bounded request, log and traffic histories, traffic
 * totals and the core's status. The record macro lists every field, so the record's generated
 * members cover each of them, and the three FixedList fields print through FixedListText. The
 * defaults describe an application that is not yet initialised, shows the dashboard in light
 * brightness, and has a core that is still connecting.
 */
#pragma once

// The start values of the application-state cells, built once at start-up; the cells own the live values from
// then on.

#include "common/fixed_list.h"
#include "enum/enum.h"
#include "models/brightness.h"
#include "models/core_replies.h"
#include "models/delay_state.h"
#include "models/fixed_list_field.h"
#include "models/group.h"
#include "models/log.h"
#include "models/package.h"
#include "models/record.h"
#include "models/system_ui_overlay_style.h"
#include "models/tracker_info.h"
#include "models/traffic.h"
#include "models/view_size.h"

#include <QList>
#include <QString>

#include <optional>

// The three bounded lists compare by identity (FixedList has no value equality).
struct AppState
{
    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    QList<Package> packages;
    int sortNum = 0;
    ViewSize viewSize;
    double sideWidth = 0;
    DelayMap delayMap;
    QList<Group> groups;
    int checkIpNum = 0;
    Brightness brightness = Brightness::light;
    std::optional<qint64> runTime;
    QList<ExternalProvider> providers;
    std::optional<QString> localIp;
    // Holds at most 1000 tracked requests, the same bound as the logs.
    FixedList<TrackerInfo> requests{1000};
    // The operating system's major version.
    int version = 0;
    FixedList<Log> logs{1000};
    // A much shorter bound of 30 traffic samples than the requests and logs.
    FixedList<Traffic> traffics{30};
    Traffic totalTraffic;
    bool realTunEnable = false;
    bool loading = false;
    SystemUiOverlayStyle systemUiOverlayStyle;
    CoreStatus coreStatus = CoreStatus::connecting;

    // The bounded lists need FixedListText to print as their items; the other fields use their
    // default text.
    ORVANE_STATE_RECORD(AppState, ORVANE_FIELD(isInit), ORVANE_FIELD(backBlock), ORVANE_FIELD(pageLabel),
                        ORVANE_FIELD(packages), ORVANE_FIELD(sortNum), ORVANE_FIELD(viewSize), ORVANE_FIELD(sideWidth),
                        ORVANE_FIELD(delayMap), ORVANE_FIELD(groups), ORVANE_FIELD(checkIpNum),
                        ORVANE_FIELD(brightness), ORVANE_FIELD(runTime), ORVANE_FIELD(providers), ORVANE_FIELD(localIp),
                        ORVANE_FIELD(requests, rec::FixedListText{}), ORVANE_FIELD(version),
                        ORVANE_FIELD(logs, rec::FixedListText{}), ORVANE_FIELD(traffics, rec::FixedListText{}),
                        ORVANE_FIELD(totalTraffic), ORVANE_FIELD(realTunEnable), ORVANE_FIELD(loading),
                        ORVANE_FIELD(systemUiOverlayStyle), ORVANE_FIELD(coreStatus))
};
