#pragma once

#include "common/log.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamsk::net {

// The "dns" section's share: the DNS listener.
struct DnsSettings
{
    bool enable = false;  // "enable": serve DNS while the other listeners run
    std::string listen;   // "listen": "host:port"; the host is kept only with allow-lan
    bool ipv6 = false;    // "ipv6": answer AAAA queries (with the top-level "ipv6" on too)
};

// The data plane's share of the configuration, under the dialect's keys.
struct EngineSettings
{
    std::uint16_t mixedPort = 7890;  // "mixed-port": HTTP and SOCKS5 on one port; 0 for none
    std::uint16_t httpPort = 0;      // "port": HTTP only
    std::uint16_t socksPort = 0;     // "socks-port": SOCKS5 only
    bool allowLan = false;           // "allow-lan": listen on all addresses instead of loopback
    std::string bindAddress = "*";   // "bind-address": the address to listen on when allow-lan is on
    config::Mode mode = config::Mode::Rule;          // "mode"
    config::LogLevel logLevel = config::LogLevel::Info;  // "log-level"
    bool ipv6 = false;               // "ipv6": use AAAA answers
    bool unifiedDelay = false;       // "unified-delay"
    bool tcpConcurrent = false;      // "tcp-concurrent"
    int keepAliveInterval = 30;      // "keep-alive-interval", seconds
    config::FindProcessMode findProcess = config::FindProcessMode::Strict;  // "find-process-mode"
    std::map<std::string, std::vector<std::string>> hosts;  // "hosts": name to addresses
    DnsSettings dns;                 // "dns"

    // Not in the dialect.
    std::string homeDirectory;  // provider files live here (relative paths resolve against it)
    std::string globalTarget = "GLOBAL";  // the group global mode sends everything to
    std::chrono::milliseconds dialTimeout{10000};
    std::chrono::milliseconds handshakeTimeout{10000};
    std::chrono::milliseconds tcpIdleTimeout{300000};
    std::chrono::milliseconds udpIdleTimeout{60000};

    // Reads the keys above from a parsed configuration; absent keys keep their defaults. Throws
    // system_error(NetErrc::badConfiguration) for values of the wrong kind.
    static EngineSettings fromConfig(const nlohmann::json &config);
};

// Everything the engine is built from.
struct EngineConfiguration
{
    EngineSettings settings;
    nlohmann::json proxies = nlohmann::json::array();       // "proxies": proxy definitions
    std::vector<std::string> rules;                         // "rules": rule lines
    nlohmann::json ruleProviders = nlohmann::json::object(); // "rule-providers": name to definition

    static EngineConfiguration fromConfig(const nlohmann::json &config);
};

} // namespace tamsk::net
