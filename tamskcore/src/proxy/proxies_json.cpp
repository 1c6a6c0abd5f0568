#include "config/names.h"
#include "proxy/groups.h"

namespace tamsk::proxy {

Json GroupModel::toProxiesJson()
{
    std::lock_guard lock(mutex_);
    Json proxies = Json::object();
    for (const auto &name : order_) {
        if (const auto proxy = proxies_.find(name); proxy != proxies_.end()) {
            proxies[name] =
                Json{{"name", name}, {"type", config::kindWord(proxy->second->kind)}, {"udp", proxy->second->udp}};
            continue;
        }
        auto &group = groups_.at(name);
        const auto kind = group.config.kind;
        Json entry{{"name", name}, {"type", config::groupKindWord(kind)}, {"all", group.members},
                   {"now", ""},    {"hidden", group.config.hidden},       {"icon", group.config.icon}};
        if (!group.members.empty() && kind != config::GroupKind::LoadBalance && kind != config::GroupKind::Relay)
            entry["now"] = pick(group, {}, 0);
        if (!group.config.url.empty())
            entry["testUrl"] = group.config.url;
        proxies[name] = std::move(entry);
    }
    return Json{{"proxies", std::move(proxies)}, {"all", order_}};
}

} // namespace tamsk::proxy
