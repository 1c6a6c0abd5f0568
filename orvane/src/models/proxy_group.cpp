/*
 * Writes a group's type as its configuration word and parses it back.
 */
#include "models/proxy_group.h"

#include "enum/enum_ext.h"

Json GroupTypeWordCodec::write(GroupType type) const
{
    return GroupTypeExtension::profileTypeWord(type);
}

void GroupTypeWordCodec::read(const Json &json, GroupType &type) const
{
    type = GroupTypeExtension::parseProfileType(rec::fromJson<QString>(json));
}

ORVANE_RECORD_DEFINE(ProxyGroup)
