/*
 * Turns one profile's parsed configuration into the one the core loads, editing a single JSON
 * object in place. buildRealProfile moves the raw map into the result and then runs fixed steps in
 * order. It forces the patch keys and tun, turns sniffing ports into texts and gives HTTP
 * providers file paths. It then merges hosts, chooses the DNS section, limits proxy-server
 * resolvers to plain-IP ones, and takes the rules out so they can be put back last with the added
 * rules in front. Every shape error throws std::runtime_error through failShape.
 * makeRealProfileTask runs the build on a worker thread and logs the added rules that could not be
 * parsed.
 */
#include "core/real_config_builder.h"

#include "common/common_print.h"
#include "common/string_ext.h"
#include "enum/enum_table.h"
#include "models/parsed_rule.h"

#include <QCoroFuture>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>

namespace {

// Used for the proxy servers' own names when the profile and the patch give no plain-IP resolver.
const QList<QString> builtInProxyServerNameservers{QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29"),
                                                   QStringLiteral("114.114.114.114")};

const QString systemResolver = QStringLiteral("system://");

// Every shape error of the build ends here; for example, what "\"tun\"" and expected "a map" give
// the message: the profile's "tun" is not a map.
[[noreturn]] void failShape(const QString &what, const char *expected)
{
    throw std::runtime_error(
        QStringLiteral("the profile's %1 is not %2").arg(what, QLatin1String(expected)).toStdString());
}

// The map under `key`, made an empty map when absent or null.
Json &mapAt(Json &parent, const char *key, const QString &what)
{
    // operator[] inserts a null under a missing key, so an absent key and an explicit null both
    // become an empty map, while a list or scalar throws.
    Json &value = parent[key];
    if (value.is_null())
        value = Json::object();
    if (!value.is_object())
        failShape(what, "a map");
    return value;
}

// Strings come back unquoted; any other value comes back as its JSON text, so 443 becomes "443"
// and true becomes "true".
QString textOf(const Json &value)
{
    if (value.is_string())
        return value.get<QString>();
    return QString::fromStdString(value.dump());
}

Json textJson(const QString &text)
{
    return Json(text);
}

Json listJson(const QList<QString> &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(textJson(text));
    return list;
}

// A hosts or policy value holding several entries separated by ",", " " or ";" becomes their list.
Json splitValue(const QString &value)
{
    static const QRegularExpression separators(QStringLiteral("[, ;]+"));
    const QStringList parts = value.split(separators, Qt::SkipEmptyParts);
    // For "a, b;c" the parts are a, b and c, and a list is written. With fewer than two parts the
    // value is written exactly as given, so "a," stays the text "a,".
    return parts.size() >= 2 ? listJson(parts) : textJson(value);
}

Json splitPolicy(const QMap<QString, QString> &policy)
{
    Json map = Json::object();
    for (auto it = policy.cbegin(); it != policy.cend(); ++it)
        map[it.key().toStdString()] = splitValue(it.value());
    return map;
}

void writePatchKeys(Json &out, const KelvoConfig &patch, const QString &controllerSecret)
{
    // Each key is assigned unconditionally, so the patch overwrites whatever the profile had, and
    // the three UI and interface keys are always emptied.
    out["external-controller"] = textJson(enumWire(patch.externalController));
    // When controllerSecret is empty nothing is written here, so a "secret" already in the profile
    // stays.
    if (!controllerSecret.isEmpty())
        out["secret"] = textJson(controllerSecret);
    out["external-ui"] = "";
    out["interface-name"] = "";
    out["external-ui-url"] = "";
    out["tcp-concurrent"] = patch.tcpConcurrent;
    out["unified-delay"] = patch.unifiedDelay;
    out["ipv6"] = patch.ipv6;
    out["log-level"] = textJson(enumName(patch.logLevel));
    out["port"] = patch.port;
    out["socks-port"] = patch.socksPort;
    out["keep-alive-interval"] = patch.keepAliveInterval;
    out["mixed-port"] = patch.mixedPort;
    out["redir-port"] = patch.redirPort;
    out["tproxy-port"] = patch.tproxyPort;
    out["find-process-mode"] = textJson(enumName(patch.findProcessMode));
    out["allow-lan"] = patch.allowLan;
    out["mode"] = textJson(enumName(patch.mode));
}

} // namespace

Json settingsOnlyConfig(const KelvoConfig &patch, const QString &controllerSecret)
{
    Json out = Json::object();
    writePatchKeys(out, patch, controllerSecret);
    return out;
}

namespace {

void writeTun(Json &out, const Tun &tun)
{
    // Only the six listed keys are overwritten; other keys of the profile's tun map survive, and a
    // tun value that is not a map throws.
    Json &section = mapAt(out, "tun", QStringLiteral("\"tun\""));
    section["enable"] = tun.enable;
    section["device"] = textJson(tun.device);
    section["dns-hijack"] = listJson(tun.dnsHijack);
    section["stack"] = textJson(enumName(tun.stack));
    section["route-address"] = listJson(tun.routeAddress);
    section["auto-route"] = tun.autoRoute;
}

// The core reads sniffing ports as texts ("443", "8000-9000"); numbers become their decimal text.
void portsAsTexts(Json &out)
{
    // Nothing happens unless "sniffer" is a map holding "sniff". The contains check runs before
    // operator[], so no key is ever added here.
    if (!out.contains("sniffer") || !out["sniffer"].is_object() || !out["sniffer"].contains("sniff"))
        return;
    Json &sniff = out["sniffer"]["sniff"];
    if (!sniff.is_object())
        return;
    for (auto &[protocol, settings] : sniff.items()) {
        if (!settings.is_object() || !settings.contains("ports") || !settings["ports"].is_array())
            continue;
        Json texts = Json::array();
        // For example [443, "8000-9000"] becomes ["443", "8000-9000"]. Protocols whose ports are
        // not a list are left alone.
        for (const Json &port : settings["ports"])
            texts.push_back(textJson(textOf(port)));
        settings["ports"] = std::move(texts);
    }
}

void placeProviders(Json &out, const char *key, const char *kind, const QString &profilesPath, qint64 profileId)
{
    // An absent or null section is left as it is.
    if (!out.contains(key) || out[key].is_null())
        return;
    Json &providers = out[key];
    if (!providers.is_object())
        failShape(QStringLiteral("\"%1\"").arg(QLatin1String(key)), "a map");
    const QString sep = QDir::separator();
    // For example, profile 7 with kind "rules" gives <profilesPath>/providers/7/rules, joined with
    // the native separator.
    const QString folder =
        QStringList{profilesPath, QStringLiteral("providers"), QString::number(profileId), QLatin1String(kind)}.join(
            sep);
    for (auto &[name, provider] : providers.items()) {
        // Every entry must be a map, even one that is then skipped.
        if (!provider.is_object())
            failShape(QStringLiteral("provider \"%1\"").arg(QString::fromStdString(name)), "a map");
        // Only HTTP providers with a URL get a path. The file name is the MD5 text of the URL, so
        // the same URL always gives the same file.
        if (provider.value("type", Json()) != "http" || !provider.contains("url"))
            continue;
        provider["path"] = textJson(folder + sep + StringExtension::toMd5(textOf(provider["url"])));
    }
}

void writeHosts(Json &out, const QMap<QString, QString> &hosts)
{
    Json &section = mapAt(out, "hosts", QStringLiteral("\"hosts\""));
    // Patch entries replace profile entries of the same name; the profile's other hosts remain.
    for (auto it = hosts.cbegin(); it != hosts.cend(); ++it)
        section[it.key().toStdString()] = splitValue(it.value());
}

void decideDns(Json &out, const KelvoConfig &patch, bool overrideDns)
{
    Json &profileDns = mapAt(out, "dns", QStringLiteral("\"dns\""));
    // Only a literal true counts as enabled; a missing key or the text "true" does not.
    const bool enabled = profileDns.value("enable", Json()) == true;
    if (!overrideDns && enabled)
        return;
    Dns dns = patch.dns;
    if (!enabled)
        dns.nameserver.append(systemResolver);
    Json section = dns.toJson();
    // Replaces whatever toJson wrote under this key with the split form of each policy value.
    section["nameserver-policy"] = splitPolicy(dns.nameserverPolicy);
    // The whole profile section is replaced, not merged.
    out["dns"] = std::move(section);
}

QList<QString> proxyServerDomains(const Json &out)
{
    QList<QString> domains;
    const auto proxies = out.find("proxies");
    if (proxies == out.end() || !proxies->is_array())
        return domains;
    for (const Json &proxy : *proxies) {
        if (!proxy.is_object())
            continue;
        const auto server = proxy.find("server");
        // A missing server gives an empty name and is skipped; a numeric server becomes its text.
        const QString name = server == proxy.end() ? QString() : textOf(*server).trimmed();
        // IP servers need no resolving, and repeats are dropped while first-seen order is kept.
        if (!name.isEmpty() && !RealConfigParts::isIpAddress(name) && !domains.contains(name))
            domains.append(name);
    }
    return domains;
}

// The proxy servers' own names are resolved directly on plain-IP resolvers, never through the proxy or a resolver
// that itself needs a name resolved.
void resolveProxyServersDirectly(Json &out, const Dns &patchDns)
{
    Json dns = out["dns"];
    QList<QString> entries;
    // Only non-empty text entries of the profile's list count. With none, the patch's list is
    // used, and sanitizing falls back to the built-in resolvers if nothing is kept.
    if (const auto listed = dns.find("proxy-server-nameserver"); listed != dns.end() && listed->is_array()) {
        for (const Json &entry : *listed) {
            if (const QString text = textOf(entry); !text.isEmpty())
                entries.append(text);
        }
    }
    if (entries.isEmpty() && !patchDns.proxyServerNameserver.isEmpty())
        entries = patchDns.proxyServerNameserver;
    const Json sanitized = listJson(RealConfigParts::sanitizeProxyServerNameserver(entries));
    dns["proxy-server-nameserver"] = sanitized;

    const auto policy = dns.find("nameserver-policy");
    // A profile policy that is absent, not a map or empty is replaced by the patch's policy when
    // the patch has one.
    const bool hasPolicy = policy != dns.end() && policy->is_object() && !policy->empty();
    if (!hasPolicy && !patchDns.nameserverPolicy.isEmpty())
        dns["nameserver-policy"] = splitPolicy(patchDns.nameserverPolicy);

    const QList<QString> domains = proxyServerDomains(out);
    if (!domains.isEmpty()) {
        // Existing per-domain entries win, and every other proxy-server domain is pointed at the
        // sanitized list. A value that is not a map is discarded first.
        Json serverPolicy = dns.value("proxy-server-nameserver-policy", Json::object());
        if (!serverPolicy.is_object())
            serverPolicy = Json::object();
        for (const QString &domain : domains) {
            const std::string key = domain.toStdString();
            if (!serverPolicy.contains(key))
                serverPolicy[key] = sanitized;
        }
        dns["proxy-server-nameserver-policy"] = std::move(serverPolicy);
    }
    // The edited copy replaces the section only here, after all three keys are settled.
    out["dns"] = std::move(dns);
}

void appendSystemResolver(Json &out)
{
    // A null list is created and a value that is not a list throws.
    Json &nameserver = out["dns"]["nameserver"];
    if (nameserver.is_null())
        nameserver = Json::array();
    if (!nameserver.is_array())
        failShape(QStringLiteral("\"dns\" \"nameserver\""), "a list");
    for (const Json &entry : nameserver) {
        if (entry == systemResolver.toStdString())
            return;
    }
    nameserver.push_back(systemResolver.toStdString());
}

bool targetsMatch(const ParsedRule &rule)
{
    // Looks at the target, not the action, and compares without regard to case, so a target of
    // "match" counts too.
    return rule.ruleTarget && rule.ruleTarget->toUpper() == QLatin1String("MATCH");
}

// The target of the profile's last MATCH rule that names one.
std::optional<QString> finalTarget(const Json &profileRules)
{
    // Walks from the end so the last MATCH rule wins. Only lines after it are parsed, and an
    // unreadable one among them throws instead of being skipped.
    for (auto it = profileRules.rbegin(); it != profileRules.rend(); ++it) {
        const QString line = textOf(*it);
        ParsedRule rule;
        try {
            rule = ParsedRule::parseString(line);
        } catch (const RuleParseError &error) {
            throw std::runtime_error(
                QStringLiteral("the profile's rule \"%1\" cannot be read: %2").arg(line, error.what()).toStdString());
        }
        // A MATCH rule with no target or an empty target is passed over.
        if (rule.ruleAction == RuleAction::MATCH && rule.ruleTarget && !rule.ruleTarget->isEmpty())
            return rule.ruleTarget;
    }
    return std::nullopt;
}

Json takeRules(Json &out)
{
    Json rules = Json::array();
    if (const auto found = out.find("rules"); found != out.end()) {
        // An absent or null value gives an empty list; any other value that is not a list throws.
        if (!found->is_null() && !found->is_array())
            failShape(QStringLiteral("\"rules\""), "a list");
        if (found->is_array())
            rules = std::move(*found);
        // Erased so that writing "rules" back at the end of the build puts it after every other
        // key.
        out.erase("rules");
    }
    return rules;
}

// The added rules come first; those aimed at MATCH take the target of the profile's own final rule.
Json addedRuleLines(const QList<Rule> &addedRules, const Json &profileRules, QList<QString> &skipped)
{
    QList<std::pair<QString, ParsedRule>> parsed;
    for (const Rule &rule : addedRules) {
        try {
            // Unreadable added rules are collected in skipped and left out of the lines.
            parsed.append({rule.value, ParsedRule::parseString(rule.value)});
        } catch (const RuleParseError &) {
            skipped.append(rule.value);
        }
    }
    const bool anyMatch =
        std::any_of(parsed.cbegin(), parsed.cend(), [](const auto &p) { return targetsMatch(p.second); });
    // The profile's rules are parsed only when some added rule targets MATCH, so otherwise a bad
    // profile rule cannot throw here.
    const std::optional<QString> target = anyMatch ? finalTarget(profileRules) : std::nullopt;
    Json lines = Json::array();
    for (const auto &[line, rule] : parsed) {
        // For example, an added rule aimed at MATCH is written again with X as its target when the
        // profile ends in a MATCH rule aimed at X. Without such a profile rule, the added rule
        // stays as given.
        if (target && targetsMatch(rule)) {
            ParsedRule retargeted = rule;
            retargeted.ruleTarget = *target;
            lines.push_back(textJson(retargeted.value()));
        } else {
            lines.push_back(textJson(line));
        }
    }
    return lines;
}

} // namespace

bool RealConfigParts::isIpAddress(const QString &text)
{
    QHostAddress address;
    // Empty text and text the parser rejects both give false.
    if (text.isEmpty() || !address.setAddress(text))
        return false;
    // The address parser also takes shortened IPv4 forms such as "10.1"; only the dotted quad counts.
    return address.protocol() != QAbstractSocket::IPv4Protocol || text.count(QLatin1Char('.')) == 3;
}

std::optional<QString> RealConfigParts::toDirectDnsServer(const QString &entry)
{
    const QString text = entry.trimmed();
    if (text.isEmpty() || text == systemResolver)
        return std::nullopt;
    if (!text.contains(QLatin1String("://"))) {
        QString host;
        // Bracketed IPv6 with an optional port, for example "[::1]:53", gives the host ::1. A
        // missing ']' (index -1) or "[]" (index 1) is rejected.
        if (text.startsWith(QLatin1Char('['))) {
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            if (close <= 1)
                return std::nullopt;
            host = text.mid(1, close - 1);
        } else {
            // Exactly one colon is read as host:port. No colon or several colons leave the whole
            // text as the host, so a bare IPv6 address passes.
            host = text.count(QLatin1Char(':')) == 1 ? text.section(QLatin1Char(':'), 0, 0) : text;
        }
        return isIpAddress(host) ? std::optional(text) : std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("udp") && scheme != QLatin1String("tcp")))
        return std::nullopt;
    return isIpAddress(url.host()) ? std::optional(text) : std::nullopt;
}

QList<QString> RealConfigParts::sanitizeProxyServerNameserver(const QList<QString> &entries)
{
    QList<QString> kept;
    for (const QString &entry : entries) {
        const std::optional<QString> server = toDirectDnsServer(entry);
        // Duplicates are compared by their trimmed text.
        if (server && !kept.contains(*server))
            kept.append(*server);
    }
    return kept.isEmpty() ? builtInProxyServerNameservers : kept;
}

RealProfile buildRealProfile(MakeRealProfileState state)
{
    // A top level that is not a map throws before anything is moved.
    if (!state.rawConfig.is_object())
        failShape(QStringLiteral("configuration"), "a map");
    const KelvoConfig &patch = state.realPatchConfig;
    RealProfile result;
    Json &out = result.config;
    // The raw map is moved in, so every later step edits the profile's own keys in place.
    out = std::move(state.rawConfig);

    writePatchKeys(out, patch, state.controllerSecret);
    writeTun(out, patch.tun);
    out["geodata-loader"] = textJson(enumName(patch.geodataLoader));
    portsAsTexts(out);
    // Makes sure "profile" is a map before store-selected is written into it below; a value that
    // is not a map throws a shape error.
    mapAt(out, "profile", QStringLiteral("\"profile\""));
    placeProviders(out, "proxy-providers", "proxies", state.profilesPath, state.profileId);
    placeProviders(out, "rule-providers", "rules", state.profilesPath, state.profileId);
    out["profile"]["store-selected"] = false;
    out["geox-url"] = patch.geoXUrl.toJson();
    // A user agent in the patch wins over the state's default.
    out["global-ua"] = textJson(patch.globalUa.value_or(state.defaultUA));
    writeHosts(out, patch.hosts);
    decideDns(out, patch, state.overrideDns);
    resolveProxyServersDirectly(out, patch.dns);
    if (state.appendSystemDns)
        appendSystemResolver(out);

    Json rules = takeRules(out);
    // Without added rules, the profile's rules go back unchanged and are never parsed.
    if (!state.addedRules.isEmpty()) {
        Json lines = addedRuleLines(state.addedRules, rules, result.skippedRules);
        for (Json &line : rules)
            lines.push_back(std::move(line));
        rules = std::move(lines);
    }
    out["rules"] = std::move(rules);
    return result;
}

QCoro::Task<Json> makeRealProfileTask(MakeRealProfileState state)
{
    // Started in a statement of its own: GCC 12 mishandles a capturing lambda inside the awaited expression.
    QFuture<RealProfile> building =
        QtConcurrent::run([state = std::move(state)]() mutable { return buildRealProfile(std::move(state)); });
    RealProfile built = co_await building;
    // Each skipped added rule is logged as a warning before the configuration is yielded.
    for (const QString &line : built.skippedRules)
        commonPrint().log(QStringLiteral("skipped added rule \"%1\": it cannot be read").arg(line), LogLevel::warning);
    co_return std::move(built.config);
}
