#pragma once

// The parameter records that typed core operations send as the JSON text of their object in a request's data.

#include "enum/enum.h"
#include "models/kelvo_config.h"
#include "models/record.h"

#include <QMap>
#include <QString>

// Home directory of the core and the operating system's major version.
struct InitParams
{
    QString homeDir;
    qint64 version = 0;

    ORVANE_RECORD(InitParams, ORVANE_REQUIRED(homeDir, "home-dir"), ORVANE_REQUIRED(version))
};

// The selected line of every group of the current profile, and the delay-test URL.
struct SetupParams
{
    QMap<QString, QString> selectedMap;
    QString testUrl;

    ORVANE_RECORD(SetupParams, ORVANE_REQUIRED(selectedMap, "selected-map"), ORVANE_REQUIRED(testUrl, "test-url"))
};

// The settings the running core takes without a new set-up. Equality decides whether a change is pushed.
struct UpdateParams
{
    Tun tun;
    qint64 mixedPort = 7890;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    bool tcpConcurrent = true;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = true;

    ORVANE_RECORD(UpdateParams, ORVANE_REQUIRED(tun), ORVANE_REQUIRED(mixedPort, "mixed-port"),
                  ORVANE_REQUIRED(allowLan, "allow-lan"), ORVANE_REQUIRED(findProcessMode, "find-process-mode"),
                  ORVANE_REQUIRED(mode), ORVANE_REQUIRED(logLevel, "log-level"), ORVANE_REQUIRED(ipv6),
                  ORVANE_REQUIRED(tcpConcurrent, "tcp-concurrent"),
                  ORVANE_REQUIRED(externalController, "external-controller"),
                  ORVANE_REQUIRED(unifiedDelay, "unified-delay"))
};

struct ChangeProxyParams
{
    QString groupName;
    QString proxyName;

    ORVANE_RECORD(ChangeProxyParams, ORVANE_REQUIRED(groupName, "group-name"), ORVANE_REQUIRED(proxyName, "proxy-name"))
};

struct UpdateGeoDataParams
{
    QString geoType;
    QString geoName;

    ORVANE_RECORD(UpdateGeoDataParams, ORVANE_REQUIRED(geoType, "geo-type"), ORVANE_REQUIRED(geoName, "geo-name"))
};
