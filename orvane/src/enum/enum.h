#pragma once

// The enumerations shared by the records, the controller and the screens, each with its table of wire values
// (see enum_table.h). Declaration order matters: it is the order of `enumValues` and of `enumIndex`.

#include "enum/enum_table.h"

ORVANE_ENUM(Mode, rule, global, direct)

ORVANE_ENUM(LogLevel, debug, info, warning, error, silent)

ORVANE_ENUM(FindProcessMode, always, off)

// Each value holds its text, the core's external-controller address or nothing: `enumWire`.
enum class ExternalControllerStatus
{
    close,
    open
};
inline constexpr EnumTable<ExternalControllerStatus, 2> ExternalControllerStatusTable{
    "ExternalControllerStatus",
    {{{ExternalControllerStatus::close, "close", ""}, {ExternalControllerStatus::open, "open", "127.0.0.1:9090"}}}};
constexpr const auto &enumTable(ExternalControllerStatus)
{
    return ExternalControllerStatusTable;
}

ORVANE_ENUM(TunStack, gvisor, system, mixed)

enum class DnsMode
{
    normal,
    fakeIp,
    redirHost,
    hosts
};
inline constexpr EnumTable<DnsMode, 4> DnsModeTable{"DnsMode",
                                                    {{{DnsMode::normal, "normal", "normal"},
                                                      {DnsMode::fakeIp, "fakeIp", "fake-ip"},
                                                      {DnsMode::redirHost, "redirHost", "redir-host"},
                                                      {DnsMode::hosts, "hosts", "hosts"}}}};
constexpr const auto &enumTable(DnsMode)
{
    return DnsModeTable;
}

ORVANE_ENUM(GeodataLoader, standard, memconservative)

ORVANE_ENUM(RouteMode, bypassPrivate, config)

// Wire texts are the names; a profile file's "type" words go through GroupTypeExtension::parseProfileType.
ORVANE_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay)

ORVANE_ENUM(CoreEventType, log, delay, request, loaded, crash)

// Core-link reply codes, a JSON number on the wire.
enum class ResultType
{
    success,
    error
};
inline constexpr EnumTable<ResultType, 2, qint64> ResultTypeTable{
    "ResultType", {{{ResultType::success, "success", 0}, {ResultType::error, "error", -1}}}};
constexpr const auto &enumTable(ResultType)
{
    return ResultTypeTable;
}

ORVANE_ENUM(OverwriteType, standard, script)

// Stored in the database by value name (enumName / enumFromName).
ORVANE_ENUM(RuleScene, added, disabled, custom)

ORVANE_ENUM(ProxiesType, tab, list)

ORVANE_ENUM(ProxiesLayout, loose, standard, tight)

ORVANE_ENUM(ProxiesSortType, none, delay, name)

ORVANE_ENUM(ProxiesIconStyle, none, standard, icon)

ORVANE_ENUM(ProxyCardType, expand, shrink, min)

ORVANE_ENUM(AccessControlMode, acceptSelected, rejectSelected)

ORVANE_ENUM(AccessSortType, none, name, time)

// Maps by position (enumIndex) onto the hotkey facility's modifiers of the same names.
ORVANE_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)

ORVANE_ENUM(HotAction, start, view, mode, proxy, tun)

ORVANE_ENUM(RestoreStrategy, compatible, override)

ORVANE_ENUM(DashboardWidget, networkSpeed, accelerationMode, outboundModeV2, outboundMode, trafficUsage,
            networkDetection, tunButton, vpnButton, systemProxyButton, intranetIp, memoryInfo)

// Units of traffic figures, ascending.
ORVANE_ENUM(TrafficUnit, B, KB, MB, GB, TB)

// Outcome of making the helper service usable: none = already usable, success = registered now.
ORVANE_ENUM(AuthorizeCode, none, success, error)

// Rule kinds; each value holds its rule-line text (`enumWire`), the name with "-" for "_".
enum class RuleAction
{
    DOMAIN,
    DOMAIN_SUFFIX,
    DOMAIN_KEYWORD,
    DOMAIN_REGEX,
    GEOSITE,
    IP_CIDR,
    IP_CIDR6,
    IP_SUFFIX,
    IP_ASN,
    GEOIP,
    SRC_GEOIP,
    SRC_IP_ASN,
    SRC_IP_CIDR,
    SRC_IP_SUFFIX,
    DST_PORT,
    SRC_PORT,
    IN_PORT,
    IN_TYPE,
    IN_USER,
    IN_NAME,
    PROCESS_PATH,
    PROCESS_PATH_REGEX,
    PROCESS_NAME,
    PROCESS_NAME_REGEX,
    UID,
    NETWORK,
    DSCP,
    RULE_SET,
    AND,
    OR,
    NOT,
    SUB_RULE,
    MATCH
};
inline constexpr EnumTable<RuleAction, 33> RuleActionTable{
    "RuleAction",
    {{
        {RuleAction::DOMAIN, "DOMAIN", "DOMAIN"},
        {RuleAction::DOMAIN_SUFFIX, "DOMAIN_SUFFIX", "DOMAIN-SUFFIX"},
        {RuleAction::DOMAIN_KEYWORD, "DOMAIN_KEYWORD", "DOMAIN-KEYWORD"},
        {RuleAction::DOMAIN_REGEX, "DOMAIN_REGEX", "DOMAIN-REGEX"},
        {RuleAction::GEOSITE, "GEOSITE", "GEOSITE"},
        {RuleAction::IP_CIDR, "IP_CIDR", "IP-CIDR"},
        {RuleAction::IP_CIDR6, "IP_CIDR6", "IP-CIDR6"},
        {RuleAction::IP_SUFFIX, "IP_SUFFIX", "IP-SUFFIX"},
        {RuleAction::IP_ASN, "IP_ASN", "IP-ASN"},
        {RuleAction::GEOIP, "GEOIP", "GEOIP"},
        {RuleAction::SRC_GEOIP, "SRC_GEOIP", "SRC-GEOIP"},
        {RuleAction::SRC_IP_ASN, "SRC_IP_ASN", "SRC-IP-ASN"},
        {RuleAction::SRC_IP_CIDR, "SRC_IP_CIDR", "SRC-IP-CIDR"},
        {RuleAction::SRC_IP_SUFFIX, "SRC_IP_SUFFIX", "SRC-IP-SUFFIX"},
        {RuleAction::DST_PORT, "DST_PORT", "DST-PORT"},
        {RuleAction::SRC_PORT, "SRC_PORT", "SRC-PORT"},
        {RuleAction::IN_PORT, "IN_PORT", "IN-PORT"},
        {RuleAction::IN_TYPE, "IN_TYPE", "IN-TYPE"},
        {RuleAction::IN_USER, "IN_USER", "IN-USER"},
        {RuleAction::IN_NAME, "IN_NAME", "IN-NAME"},
        {RuleAction::PROCESS_PATH, "PROCESS_PATH", "PROCESS-PATH"},
        {RuleAction::PROCESS_PATH_REGEX, "PROCESS_PATH_REGEX", "PROCESS-PATH-REGEX"},
        {RuleAction::PROCESS_NAME, "PROCESS_NAME", "PROCESS-NAME"},
        {RuleAction::PROCESS_NAME_REGEX, "PROCESS_NAME_REGEX", "PROCESS-NAME-REGEX"},
        {RuleAction::UID, "UID", "UID"},
        {RuleAction::NETWORK, "NETWORK", "NETWORK"},
        {RuleAction::DSCP, "DSCP", "DSCP"},
        {RuleAction::RULE_SET, "RULE_SET", "RULE-SET"},
        {RuleAction::AND, "AND", "AND"},
        {RuleAction::OR, "OR", "OR"},
        {RuleAction::NOT, "NOT", "NOT"},
        {RuleAction::SUB_RULE, "SUB_RULE", "SUB-RULE"},
        {RuleAction::MATCH, "MATCH", "MATCH"},
    }}};
constexpr const auto &enumTable(RuleAction)
{
    return RuleActionTable;
}

// Neither stored nor sent; the tables serve the text form.

ORVANE_ENUM(CoreStatus, connecting, connected, disconnected)

// Helper service not installed, installed but not usable, running and answering.
ORVANE_ENUM(WindowsHelperServiceStatus, none, presence, running)

ORVANE_ENUM(ViewMode, mobile, laptop, desktop)

ORVANE_ENUM(NavigationItemMode, mobile, desktop, more)

ORVANE_ENUM(SupportPlatform, Windows, MacOS, Linux, Android)

ORVANE_ENUM(PageLabel, dashboard, proxies, profiles, profile, resources, logs, purchase, customerService)

ORVANE_ENUM(LoadingTag, profiles, proxies)

// Keys of the debouncer's and the throttler's timers.
ORVANE_ENUM(FunctionTag, updateConfig, updateStatus, updateGroups, updateDelay, applyProfile, savePreferences,
            changeProxy, checkIp, handleWill, loadedProvider, logs, autoLaunch, renderPause)
