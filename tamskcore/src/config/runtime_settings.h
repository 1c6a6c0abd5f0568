#pragma once

#include "common/enums.h"
#include "common/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::config {

struct TunConfig
{
    bool enable = false;
    std::string device;
    TunStack stack = TunStack::Mixed;
    bool autoRoute = false;
    std::vector<std::string> dnsHijack;
    std::vector<std::string> routeAddress;
    Json raw = Json::object();

    bool operator==(const TunConfig &) const = default;
};

struct Ports
{
    std::uint16_t port = 0; // HTTP
    std::uint16_t socksPort = 0;
    std::uint16_t mixedPort = 0; // HTTP and SOCKS5 on one port
    std::uint16_t redirPort = 0;
    std::uint16_t tproxyPort = 0;

    bool operator==(const Ports &) const = default;
};

// The settings the running core works with: taken from the loaded configuration, then changed piece
// by piece by the application's live updates ("updateConfig").
struct RuntimeSettings
{
    Ports ports;
    Mode mode = Mode::Rule;
    bool allowLan = false;
    std::string bindAddress = "*";
    LogLevel logLevel = LogLevel::Info;
    bool ipv6 = false;
    bool tcpConcurrent = false;
    bool unifiedDelay = false;
    FindProcessMode findProcessMode = FindProcessMode::Strict;
    int keepAliveIntervalSeconds = 0;
    std::string externalController;
    std::string secret; // the external controller's bearer token; never logged
    TunConfig tun;

    bool operator==(const RuntimeSettings &) const = default;
};

struct CoreConfig;

// The loaded configuration's own settings, before any live update.
RuntimeSettings settingsFrom(const CoreConfig &config);

// `current` with the application's live settings laid over it: "tun", "mixed-port", "port", "socks-port", "allow-lan",
// "find-process-mode", "mode", "log-level", "ipv6", "tcp-concurrent", "external-controller", "secret" (so that
// the application can open the controller with its token without loading the configuration again),
// "unified-delay"; absent keys keep their value. Throws std::invalid_argument naming the faulty key.
RuntimeSettings withLiveUpdate(RuntimeSettings current, const Json &update);

// The settings as the external controller shows them (no secret).
Json settingsJson(const RuntimeSettings &settings);

// The host a local listener binds to. Nothing is reachable from the LAN unless "allow-lan" is on: then
// the configured bind address, "*" meaning every interface; otherwise the loopback address.
std::string listenHost(const RuntimeSettings &settings);

// A configured "host:port" listen address (the DNS section's "listen") with its host confined the same
// way: kept when LAN access is on, the loopback address otherwise.
std::string confinedListenAddress(std::string_view configured, bool allowLan);

} // namespace tamsk::config
