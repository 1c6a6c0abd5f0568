#pragma once

#include <optional>
#include <string_view>

namespace tamsk::config {

// Every outbound kind the dialect names. Which of them can carry traffic is the data plane's business;
// the control plane lists them all with their kind word.
enum class ProxyKind
{
    Direct,
    Reject,
    RejectDrop,
    Pass,
    Dns,
    Http,
    Socks5,
    Shadowsocks,
    ShadowsocksR,
    Snell,
    Vmess,
    Vless,
    Trojan,
    Hysteria,
    Hysteria2,
    Tuic,
    WireGuard,
    Ssh,
    AnyTls,
    Mieru,
};

// The "type" word of a proxy in a profile ("ss", "socks5", ...); built-in outbounds have none.
std::optional<ProxyKind> parseProxyType(std::string_view word);
// The kind word the core reports for a proxy ("Shadowsocks", "Socks5", ...).
std::string_view kindWord(ProxyKind kind);
// Whether a proxy of this kind talks to a remote server and so needs "server" and "port".
bool needsServer(ProxyKind kind);

} // namespace tamsk::config
