#pragma once

// The proxy groups and their member lines as the core reports them.

#include "enum/enum.h"
#include "models/record.h"

#include <QList>
#include <QString>

#include <optional>

// One member line of a group; a member may itself be a group.
struct Proxy
{
    QString name;
    // The core's kind word for the line.
    QString type;
    std::optional<QString> now;

    ORVANE_RECORD(Proxy, ORVANE_REQUIRED(name), ORVANE_REQUIRED(type), ORVANE_FIELD(now))
};

struct Group
{
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    // The member the core has current.
    std::optional<QString> now;
    std::optional<bool> hidden;
    // The group's own delay-test address.
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    ORVANE_RECORD(Group, ORVANE_REQUIRED(type), ORVANE_FIELD(all), ORVANE_FIELD(now), ORVANE_FIELD(hidden),
                  ORVANE_FIELD(testUrl), ORVANE_FIELD(icon), ORVANE_REQUIRED(name))
};

namespace GroupsExt {
// The first group named `groupName`.
std::optional<Group> getGroup(const QList<Group> &groups, const QString &groupName);
} // namespace GroupsExt

namespace GroupExt {
// The line shown as selected, given the line the user chose for this group ("" when none): for the kinds whose
// member the core chooses, the core's member unless it is empty; for the others the user's choice unless it is
// empty, else the core's member, else "".
QString getCurrentSelectedName(const Group &group, const QString &proxyName);
} // namespace GroupExt
