/*
 * Describes one tracked connection as two records. Metadata holds its addressing facts, and
 * TrackerInfo nests a Metadata with the connection's id, byte totals, start time, proxy chain,
 * matched rule and optional speeds. Both are declared through the record macros: TrackerInfo lists
 * id, start, metadata, chains, rule and rulePayload with ORVANE_REQUIRED and the rest with
 * ORVANE_FIELD.
 */
#pragma once

// A connection tracked by the core, from its "request" events.

#include "enum/enum.h"
#include "models/record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The addressing facts of a tracked connection; every key is the field's name. Ports are texts.
struct Metadata
{
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    // Optional, so an absent mode stays distinct from every DnsMode value.
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    QList<QString> sourceGeoIP;
    QList<QString> destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;

    ORVANE_RECORD(Metadata, ORVANE_FIELD(uid), ORVANE_FIELD(network), ORVANE_FIELD(sourceIP), ORVANE_FIELD(sourcePort),
                  ORVANE_FIELD(destinationIP), ORVANE_FIELD(destinationPort), ORVANE_FIELD(host), ORVANE_FIELD(dnsMode),
                  ORVANE_FIELD(process), ORVANE_FIELD(processPath), ORVANE_FIELD(remoteDestination),
                  ORVANE_FIELD(sourceGeoIP), ORVANE_FIELD(destinationGeoIP), ORVANE_FIELD(destinationIPASN),
                  ORVANE_FIELD(sourceIPASN), ORVANE_FIELD(specialRules), ORVANE_FIELD(specialProxy))
};

struct TrackerInfo
{
    QString id;
    qint64 upload = 0;
    qint64 download = 0;
    QDateTime start;
    Metadata metadata;
    QList<QString> chains;
    QString rule;
    QString rulePayload;
    // Optional, so a missing speed is kept apart from a speed of zero; the upload and download
    // totals above default to 0 instead.
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;

    ORVANE_RECORD(TrackerInfo, ORVANE_REQUIRED(id), ORVANE_FIELD(upload), ORVANE_FIELD(download),
                  ORVANE_REQUIRED(start), ORVANE_REQUIRED(metadata), ORVANE_REQUIRED(chains), ORVANE_REQUIRED(rule),
                  ORVANE_REQUIRED(rulePayload), ORVANE_FIELD(downloadSpeed), ORVANE_FIELD(uploadSpeed))
};
