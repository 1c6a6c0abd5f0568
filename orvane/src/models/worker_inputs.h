#pragma once

// The inputs of two background worker tasks. They hold plain data only, so that a copy can be handed to a worker
// thread without sharing anything with the event loop that built it.

#include "enum/enum.h"
#include "models/core_replies.h"
#include "models/delay_state.h"
#include "models/kelvo_config.h"
#include "models/record.h"
#include "models/rule.h"

#include <QList>
#include <QMap>
#include <QString>

// Turns the core's proxy data into the sorted group list.
struct ComputeGroupsState
{
    ProxiesData proxiesData;
    ProxiesSortType sortType = ProxiesSortType::none;
    DelayMap delayMap;
    // Group name to the chosen proxy.
    QMap<QString, QString> selectedMap;
    // The test URL of groups that name none.
    QString defaultTestUrl;

    ORVANE_RECORD(ComputeGroupsState, ORVANE_FIELD(proxiesData), ORVANE_FIELD(sortType), ORVANE_FIELD(delayMap),
                  ORVANE_FIELD(selectedMap), ORVANE_FIELD(defaultTestUrl))
};

// Builds the real core configuration of a profile.
struct MakeRealProfileState
{
    // The profiles directory.
    QString profilesPath;
    qint64 profileId = 0;
    // The profile's configuration as the core parsed it (after the override script of a script profile), a JSON
    // object in the profile's key order.
    Json rawConfig = Json::object();
    // The patch with its TUN section as actually granted.
    KelvoConfig realPatchConfig;
    bool overrideDns = false;
    bool appendSystemDns = false;
    // The user's rules that apply to the profile; empty for a script profile.
    QList<Rule> addedRules;
    // The application's user agent.
    QString defaultUA;
    // Written as "secret" when not empty: the external controller's token.
    QString controllerSecret;

    ORVANE_RECORD(MakeRealProfileState, ORVANE_FIELD(profilesPath), ORVANE_FIELD(profileId), ORVANE_FIELD(rawConfig),
                  ORVANE_FIELD(realPatchConfig), ORVANE_FIELD(overrideDns), ORVANE_FIELD(appendSystemDns),
                  ORVANE_FIELD(addedRules), ORVANE_FIELD(defaultUA), ORVANE_FIELD(controllerSecret, rec::MaskedText{}))
};
