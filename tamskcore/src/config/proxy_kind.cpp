/*
 * Converts between ProxyKind, a profile's "type" word and the kind word the core reports, using
 * one table that every lookup scans in order. Reject, RejectDrop and Pass have an empty type word,
 * so a profile can never name them as a type, yet they still have a kind word. needsServer lists
 * separately the kinds that do not talk to a remote server.
 */
#include "config/proxy_kind.h"

#include <array>

namespace tamsk::config {
namespace {

struct KindInfo
{
    ProxyKind kind;
    std::string_view typeWord; // empty for built-in outbounds
    std::string_view kindWord;
};

constexpr std::array kinds{
    KindInfo{ProxyKind::Direct, "direct", "Direct"},
    KindInfo{ProxyKind::Reject, "", "Reject"},
    KindInfo{ProxyKind::RejectDrop, "", "RejectDrop"},
    KindInfo{ProxyKind::Pass, "", "Pass"},
    KindInfo{ProxyKind::Dns, "dns", "Dns"},
    KindInfo{ProxyKind::Http, "http", "Http"},
    KindInfo{ProxyKind::Socks5, "socks5", "Socks5"},
    KindInfo{ProxyKind::Shadowsocks, "ss", "Shadowsocks"},
    KindInfo{ProxyKind::ShadowsocksR, "ssr", "ShadowsocksR"},
    KindInfo{ProxyKind::Snell, "snell", "Snell"},
    KindInfo{ProxyKind::Vmess, "vmess", "Vmess"},
    KindInfo{ProxyKind::Vless, "vless", "Vless"},
    KindInfo{ProxyKind::Trojan, "trojan", "Trojan"},
    KindInfo{ProxyKind::Hysteria, "hysteria", "Hysteria"},
    KindInfo{ProxyKind::Hysteria2, "hysteria2", "Hysteria2"},
    KindInfo{ProxyKind::Tuic, "tuic", "Tuic"},
    KindInfo{ProxyKind::WireGuard, "wireguard", "WireGuard"},
    KindInfo{ProxyKind::Ssh, "ssh", "Ssh"},
    KindInfo{ProxyKind::AnyTls, "anytls", "AnyTLS"},
    KindInfo{ProxyKind::Mieru, "mieru", "Mieru"},
};

} // namespace

std::optional<ProxyKind> parseProxyType(std::string_view word)
{
    // The empty check keeps an empty word from matching the built-in outbounds.
    for (const auto &info : kinds)
        if (!info.typeWord.empty() && info.typeWord == word)
            return info.kind;
    return std::nullopt;
}

std::string_view kindWord(ProxyKind kind)
{
    for (const auto &info : kinds)
        if (info.kind == kind)
            return info.kindWord;
    // Empty for a kind that has no entry in the table.
    return {};
}

bool needsServer(ProxyKind kind)
{
    switch (kind) {
    case ProxyKind::Direct:
    case ProxyKind::Reject:
    case ProxyKind::RejectDrop:
    case ProxyKind::Pass:
    case ProxyKind::Dns:
        // These kinds have no remote end; every other kind needs "server" and "port".
        return false;
    default:
        return true;
    }
}

} // namespace tamsk::config
