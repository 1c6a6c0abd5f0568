/*
 * Turns a parsed JSON configuration into EngineSettings and EngineConfiguration. It starts from
 * the defaults in the header and overwrites only keys that are present and not null. Small readers
 * in the anonymous namespace check each value's kind and range, and report a bad one through fail,
 * which throws a badConfiguration error naming the key. EngineConfiguration::fromConfig runs the
 * settings reader first, then copies the proxy list, rule lines and rule-provider map.
 */
#include "net/engine_settings.h"

#include "net/io/net_error.h"

#include <algorithm>
#include <cctype>

namespace tamsk::net {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

[[noreturn]] void fail(const char *key, const char *what)
{
    // The message quotes the key, e.g. "port" is out of range.
    throwNetError(NetErrc::badConfiguration, std::string("\"") + key + "\" " + what);
}

// Accepts a JSON number or a numeric text; std::stoll reads a leading number, so "7890" gives
// 7890, and its failures on a text like "abc" become "must be a number". The range check runs on
// long long before the cast, so a port of 70000 fails instead of wrapping to a 16-bit 4464.
template<typename T>
void readInteger(const nlohmann::json &config, const char *key, T &out, long long min, long long max)
{
    auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return;
    long long value = 0;
    if (it->is_number())
        value = it->get<long long>();
    else if (it->is_string()) {
        try {
            value = std::stoll(it->get<std::string>());
        } catch (const std::exception &) {
            fail(key, "must be a number");
        }
    } else
        fail(key, "must be a number");
    if (value < min || value > max)
        fail(key, "is out of range");
    out = static_cast<T>(value);
}

void readBool(const nlohmann::json &config, const char *key, bool &out)
{
    auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return;
    if (!it->is_boolean())
        fail(key, "must be true or false");
    out = it->get<bool>();
}

std::optional<std::string> readText(const nlohmann::json &config, const char *key)
{
    auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        fail(key, "must be a text");
    return it->get<std::string>();
}

} // namespace

EngineSettings EngineSettings::fromConfig(const nlohmann::json &config)
{
    EngineSettings s;
    // Anything but an object, null included, yields the defaults without an error.
    if (!config.is_object())
        return s;
    readInteger(config, "mixed-port", s.mixedPort, 0, 65535);
    readInteger(config, "port", s.httpPort, 0, 65535);
    readInteger(config, "socks-port", s.socksPort, 0, 65535);
    readBool(config, "allow-lan", s.allowLan);
    if (auto bind = readText(config, "bind-address"))
        s.bindAddress = *bind;
    if (auto mode = readText(config, "mode")) {
        auto parsed = config::parseMode(*mode);
        // An unknown mode is an error, while an unknown log-level below falls back to Info and an
        // unknown find-process-mode to Strict.
        if (!parsed)
            fail("mode", "must be rule, global or direct");
        s.mode = *parsed;
    }
    if (auto level = readText(config, "log-level"))
        s.logLevel = config::parseLogLevel(*level).value_or(config::LogLevel::Info);
    readBool(config, "ipv6", s.ipv6);
    readBool(config, "unified-delay", s.unifiedDelay);
    readBool(config, "tcp-concurrent", s.tcpConcurrent);
    readInteger(config, "keep-alive-interval", s.keepAliveInterval, 0, 86400);
    if (auto find = readText(config, "find-process-mode")) {
        // Only this value is lowered before parsing; mode and log-level are passed on as written.
        auto mode = lower(*find);
        s.findProcess = config::parseFindProcessMode(mode).value_or(config::FindProcessMode::Strict);
    }
    // Each name takes one address text or a list of them; non-text list entries are dropped, and a
    // name left with none is skipped. Names are lowered, so two spellings of one name share an
    // entry and the one iterated later replaces the other. A hosts or dns value that is not an
    // object is ignored rather than rejected.
    if (auto hosts = config.find("hosts"); hosts != config.end() && hosts->is_object()) {
        for (const auto &[name, value] : hosts->items()) {
            std::vector<std::string> addresses;
            if (value.is_string())
                addresses.push_back(value.get<std::string>());
            else if (value.is_array())
                for (const auto &entry : value)
                    if (entry.is_string())
                        addresses.push_back(entry.get<std::string>());
            if (!addresses.empty())
                s.hosts[lower(name)] = std::move(addresses);
        }
    }
    if (auto dns = config.find("dns"); dns != config.end() && dns->is_object()) {
        readBool(*dns, "enable", s.dns.enable);
        if (auto listen = readText(*dns, "listen"))
            s.dns.listen = *listen;
        readBool(*dns, "ipv6", s.dns.ipv6);
    }
    return s;
}

EngineConfiguration EngineConfiguration::fromConfig(const nlohmann::json &config)
{
    EngineConfiguration c;
    // Settings are read first, so a bad setting throws before the lists below are looked at.
    c.settings = EngineSettings::fromConfig(config);
    if (!config.is_object())
        return c;
    if (auto proxies = config.find("proxies"); proxies != config.end() && !proxies->is_null()) {
        if (!proxies->is_array())
            fail("proxies", "must be a list");
        c.proxies = *proxies;
    }
    if (auto rules = config.find("rules"); rules != config.end() && !rules->is_null()) {
        if (!rules->is_array())
            fail("rules", "must be a list");
        // A single non-text line rejects the whole list.
        for (const auto &line : *rules) {
            if (!line.is_string())
                fail("rules", "must hold texts");
            c.rules.push_back(line.get<std::string>());
        }
    }
    if (auto providers = config.find("rule-providers"); providers != config.end() && !providers->is_null()) {
        if (!providers->is_object())
            fail("rule-providers", "must be a map");
        c.ruleProviders = *providers;
    }
    return c;
}

} // namespace tamsk::net
