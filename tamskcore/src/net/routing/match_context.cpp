/*
 * Lazy per-connection lookups for the rules: the owning process, found at most once and copied
 * into the metadata, and the country of an address.
 */
#include "net/routing/match_context.h"

namespace tamsk::net {

const ProcessInfo *MatchContext::process()
{
    if (!processLooked_) {
        processLooked_ = true;
        process_ = findProcess(metadata_.network, metadata_.sourceIp, metadata_.sourcePort);
        if (process_) {
            metadata_.process = process_->name;
            metadata_.processPath = process_->path;
            metadata_.uid = process_->uid;
        }
    }
    return process_ ? &*process_ : nullptr;
}

std::string MatchContext::countryOf(const asio::ip::address &address) const
{
    // Empty when no lookup was given or it holds no function.
    return geoIp_ && *geoIp_ ? (*geoIp_)(address) : std::string();
}

} // namespace tamsk::net
