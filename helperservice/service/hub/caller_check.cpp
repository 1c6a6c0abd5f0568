/*
 * Builds the service's caller check: a closure that names a connection's owner and marks whether
 * that account may use the core and is the superuser.
 */
#include "caller_check.h"

namespace helper::hub {

CallerCheck callerFromConnectionOwner(std::string allowedGroup)
{
    return [allowedGroup = std::move(allowedGroup)](const ClientConnection &connection) -> std::optional<Caller> {
        std::optional<std::string> owner = connectionOwner(connection);
        // With no owner (a TCP connection on Linux, for one) there is no Caller at all, not a
        // disallowed one.
        if (!owner)
            return std::nullopt;
        const bool allowed = userMayUseTheCore(*owner, allowedGroup);
        const bool superuser = isSuperuser(*owner);
        return Caller{std::move(*owner), allowed, superuser};
    };
}

} // namespace helper::hub
