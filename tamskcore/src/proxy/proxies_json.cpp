#include "config/names.h"
#include "proxy/groups.h"

namespace tamsk::proxy {

// Names, kinds and members are fixed once the model is built, so the reply is written out once, cut where
// each group's member in use goes; only those are filled in per request.
void GroupModel::writeProxiesText()
{
    std::string text = R"({"proxies":{)";
    bool first = true;
    for (const auto &name : order_) {
        if (!first)
            text += ',';
        first = false;
        text += dumpCompact(name);
        text += ':';
        if (const auto proxy = proxies_.find(name); proxy != proxies_.end()) {
            text += dumpCompact(
                Json{{"name", name}, {"type", config::kindWord(proxy->second->kind)}, {"udp", proxy->second->udp}});
            continue;
        }
        auto &group = groups_.at(name);
        text += dumpCompact(
            Json{{"name", name}, {"type", config::groupKindWord(group.config.kind)}, {"all", group.members}});
        text.back() = ','; // the object goes on after "all"
        text += R"("now":)";
        proxiesText_.push_back(std::move(text));
        proxiesTextGroups_.push_back(&group);
        text = dumpCompact(Json{{"hidden", group.config.hidden}, {"icon", group.config.icon}});
        text.front() = ',';
        if (!group.config.url.empty()) {
            text.back() = ',';
            text += R"("testUrl":)" + dumpCompact(group.config.url) + '}';
        }
    }
    text += R"(},"all":)" + dumpCompact(Json(order_)) + '}';
    proxiesText_.push_back(std::move(text));
}

std::vector<std::string> GroupModel::membersInUse()
{
    std::vector<std::string> inUse;
    inUse.reserve(proxiesTextGroups_.size());
    for (GroupState *group : proxiesTextGroups_) {
        const auto kind = group->config.kind;
        std::string now;
        if (!group->members.empty() && kind != config::GroupKind::LoadBalance && kind != config::GroupKind::Relay) {
            // A short lock per group: a connection being routed waits for one pick at most.
            std::lock_guard lock(mutex_);
            now = pick(*group, {}, 0);
        }
        inUse.push_back(std::move(now));
    }
    return inUse;
}

std::string GroupModel::proxiesText()
{
    const auto inUse = membersInUse();
    if (whileWritingProxiesText_)
        whileWritingProxiesText_();
    std::size_t size = 0;
    for (const auto &piece : proxiesText_)
        size += piece.size();
    std::string text;
    text.reserve(size + proxiesTextGroups_.size() * 32);
    for (std::size_t i = 0; i < proxiesTextGroups_.size(); ++i) {
        text += proxiesText_[i];
        text += dumpCompact(inUse[i]);
    }
    text += proxiesText_.back();
    return text;
}

} // namespace tamsk::proxy
