/*
 * Turns the proxy-groups list into GroupConfig values in three passes that share one NameTable and
 * one Faults: readGroups reads each entry and records its name, checkGroupMembers then checks
 * every member against the full set of names, and checkGroupLoops follows group-to-group members
 * looking for cycles. A group with any fault raised while it was read is left out of the result,
 * yet its name stays recorded. The groupWords table maps each GroupKind to the word a profile
 * writes under "type" and to the second word that groupKindWord returns.
 */
#include "common/text.h"
#include "config/name_filter.h"
#include "config/names.h"
#include "config/sections.h"

#include <algorithm>
#include <map>

namespace tamsk::config {

namespace {
struct GroupWords
{
    GroupKind kind;
    std::string_view typeWord;
    std::string_view kindWord;
};

constexpr GroupWords groupWords[] = {
    {GroupKind::Select, "select", "Selector"},     {GroupKind::UrlTest, "url-test", "URLTest"},
    {GroupKind::Fallback, "fallback", "Fallback"}, {GroupKind::LoadBalance, "load-balance", "LoadBalance"},
    {GroupKind::Relay, "relay", "Relay"},
};
} // namespace

std::string_view groupTypeWord(GroupKind kind)
{
    for (const auto &words : groupWords)
        if (words.kind == kind)
            return words.typeWord;
    return {};
}

std::string_view groupKindWord(GroupKind kind)
{
    for (const auto &words : groupWords)
        if (words.kind == kind)
            return words.kindWord;
    return {};
}

namespace detail {
namespace {

std::optional<GroupKind> parseGroupType(std::string_view word)
{
    for (const auto &words : groupWords)
        if (words.typeWord == word)
            return words.kind;
    return std::nullopt;
}

void checkPattern(Fields &fields, std::string_view key, const std::string &pattern)
{
    if (!isValidNameFilter(pattern))
        fields.fault(key, "is not a valid regular expression: " + inQuotes(pattern));
}

std::optional<GroupConfig> readGroup(const Json &item, std::size_t index, NameTable &names, Faults &faults)
{
    const std::string at = "proxy-groups #" + std::to_string(index + 1);
    if (!item.is_object()) {
        faults.add(at + ": a group must be a mapping, got " + shown(item));
        return std::nullopt;
    }
    // This first Fields knows only the position; once the name is read, the second one below names
    // the group too, as in proxy-groups #3 "Auto".
    Fields probe(item, at, faults);
    const auto name = probe.text("name");
    if (!name || trimmed(*name).empty()) {
        // A blank name, or one absent or null, is reported here; a name of the wrong kind already
        // got its fault from text() and is not reported twice.
        if (name || !probe.find("name"))
            faults.add(at + ": \"name\" is missing");
        return std::nullopt;
    }
    Fields fields(item, at + " " + inQuotes(*name), faults);
    // Any fault added from here on, by whichever reader, drops this group at the end.
    const auto faultsBefore = faults.list().size();
    GroupConfig group;
    group.name = *name;
    group.raw = item;

    // Only the first clash is reported, and only names already in the table can clash.
    if (isBuiltInOutbound(group.name))
        faults.add(fields.where() + ": the name " + inQuotes(group.name) + " is reserved");
    else if (names.proxies.contains(group.name))
        faults.add(fields.where() + ": a proxy has the same name");
    else if (names.groups.contains(group.name))
        faults.add(fields.where() + ": another group has the same name");

    const auto type = fields.text("type");
    // A wrong-kind type was reported by text(); only a missing one is reported here.
    if (!type && !fields.find("type"))
        faults.add(fields.where() + ": \"type\" is missing");
    if (type) {
        if (auto kind = parseGroupType(*type))
            group.kind = *kind;
        else
            fields.fault("type", "must be select, url-test, fallback, load-balance or relay, got " + inQuotes(*type));
    }
    group.proxies = fields.textList("proxies").value_or(std::vector<std::string>{});
    group.use = fields.textList("use").value_or(std::vector<std::string>{});
    // Either key set to true turns it on; when "include-all" is true the second key is not read at
    // all.
    group.includeAllProxies =
        fields.flag("include-all").value_or(false) || fields.flag("include-all-proxies").value_or(false);
    group.url = fields.text("url").value_or("");
    if (!group.url.empty() && !group.url.starts_with("http://") && !group.url.starts_with("https://"))
        fields.fault("url", "must be an http or https address, got " + inQuotes(group.url));
    // Defaults when absent or refused: interval 0, timeout 5000 ms, tolerance 0, max failed times
    // 5; the INT32_MAX bounds keep the casts to int in range.
    group.intervalSeconds = static_cast<int>(fields.integer("interval", 0, INT32_MAX).value_or(0));
    group.timeoutMs = static_cast<int>(fields.integer("timeout", 1, 600000).value_or(5000));
    group.toleranceMs = static_cast<int>(fields.integer("tolerance", 0, INT32_MAX).value_or(0));
    group.maxFailedTimes = static_cast<int>(fields.integer("max-failed-times", 0, INT32_MAX).value_or(5));
    group.lazy = fields.flag("lazy").value_or(true);
    group.hidden = fields.flag("hidden").value_or(false);
    group.icon = fields.text("icon").value_or("");
    group.filter = fields.text("filter").value_or("");
    group.excludeFilter = fields.text("exclude-filter").value_or("");
    checkPattern(fields, "filter", group.filter);
    checkPattern(fields, "exclude-filter", group.excludeFilter);
    if (const auto strategy = fields.text("strategy")) {
        if (*strategy == "consistent-hashing")
            group.strategy = LoadBalanceStrategy::ConsistentHashing;
        else if (*strategy == "round-robin")
            group.strategy = LoadBalanceStrategy::RoundRobin;
        else if (*strategy == "sticky-sessions")
            group.strategy = LoadBalanceStrategy::StickySessions;
        else
            fields.fault("strategy",
                         "must be consistent-hashing, round-robin or sticky-sessions, got " + inQuotes(*strategy));
    }
    // Recorded even for a dropped group, so a later group of the same name still gets the
    // duplicate fault and members naming it are not reported as unknown.
    names.groups.insert(group.name);
    if (faults.list().size() != faultsBefore)
        return std::nullopt;
    return group;
}

} // namespace

std::vector<GroupConfig> readGroups(const Json &list, NameTable &names, Faults &faults)
{
    // Members may name groups declared further down, so every name is known before members are checked.
    std::vector<GroupConfig> groups;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (auto group = readGroup(list[i], i, names, faults))
            groups.push_back(std::move(*group));
    return groups;
}

void checkGroupMembers(const std::vector<GroupConfig> &groups, const NameTable &names, Faults &faults)
{
    for (const auto &group : groups) {
        const std::string where = "proxy-groups " + inQuotes(group.name);
        for (const auto &member : group.proxies)
            if (!names.isOutbound(member))
                faults.add(where + ": member " + inQuotes(member) + " is neither a proxy nor a group");
        for (const auto &provider : group.use)
            if (!names.proxyProviders.contains(provider))
                faults.add(where + ": \"use\" names " + inQuotes(provider) + ", which is not a proxy provider");
        // At least one source of members is needed; include-all alone is enough.
        if (group.proxies.empty() && group.use.empty() && !group.includeAllProxies)
            faults.add(where + ": the group has no members (give \"proxies\", \"use\" or \"include-all\")");
        if (group.kind == GroupKind::Relay && !group.use.empty())
            faults.add(where + ": a relay group takes its chain from \"proxies\" only");
    }
}

void checkGroupLoops(const std::vector<GroupConfig> &groups, Faults &faults)
{
    std::map<std::string, const GroupConfig *, std::less<>> byName;
    for (const auto &group : groups)
        byName.emplace(group.name, &group);
    enum class Mark
    {
        Unvisited,
        Visiting,
        Done
    };
    // marks[name] inserts Mark::Unvisited for a name not seen yet, since a value-initialised enum
    // takes the value zero, its first enumerator.
    std::map<std::string, Mark, std::less<>> marks;
    std::vector<std::string> path;

    // Depth-first over member groups; a group met again while still on the path closes a loop.
    const auto visit = [&](const auto &self, const GroupConfig &group) -> bool {
        marks[group.name] = Mark::Visiting;
        path.push_back(group.name);
        for (const auto &member : group.proxies) {
            const auto found = byName.find(member);
            // Members naming no group that survived reading, such as proxies, are skipped.
            if (found == byName.end())
                continue;
            const auto mark = marks[member];
            // A Visiting member lies on the current path; the loop is printed from its first place
            // there, so A -> B -> A reads "A" -> "B" -> "A".
            if (mark == Mark::Visiting) {
                std::string loop;
                for (auto it = std::find(path.begin(), path.end(), member); it != path.end(); ++it)
                    loop += inQuotes(*it) + " -> ";
                faults.add("proxy-groups: the groups form a loop: " + loop + inQuotes(member));
                // Returning false unwinds the whole walk, so only the first loop found is
                // reported.
                return false;
            }
            // Done groups are not entered again, so each group is expanded at most once.
            if (mark == Mark::Unvisited && !self(self, *found->second))
                return false;
        }
        path.pop_back();
        marks[group.name] = Mark::Done;
        return true;
    };
    for (const auto &group : groups) {
        if (marks[group.name] != Mark::Unvisited)
            continue;
        path.clear();
        if (!visit(visit, group))
            return;
    }
}

} // namespace detail
} // namespace tamsk::config
