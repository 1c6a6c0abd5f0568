/*
 * Finds a group by name and resolves which line a group shows as selected.
 */
#include "models/group.h"

#include "enum/enum_ext.h"

std::optional<Group> GroupsExt::getGroup(const QList<Group> &groups, const QString &groupName)
{
    for (const Group &group : groups) {
        if (group.name == groupName)
            return group;
    }
    return std::nullopt;
}

QString GroupExt::getCurrentSelectedName(const Group &group, const QString &proxyName)
{
    const QString now = group.now.value_or(QString());
    // E.g. with the core's member "A" and the user's choice "B", a core-chosen group shows "A" and
    // a selector shows "B".
    if (GroupTypeExtension::isComputedSelected(group.type))
        return now.isEmpty() ? proxyName : now;
    return proxyName.isEmpty() ? now : proxyName;
}

ORVANE_RECORD_DEFINE(Proxy)
ORVANE_RECORD_DEFINE(Group)
