/*
 * Remembers seen keys under a mutex, clearing them all when full.
 */
#include "net/io/once_per_key.h"

namespace tamsk::net {

bool OncePerKey::first(const std::string &key)
{
    std::lock_guard lock(mutex_);
    if (seen_.size() >= maxKeys)
        seen_.clear();
    return seen_.insert(key).second;
}

} // namespace tamsk::net
