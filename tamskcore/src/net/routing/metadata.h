#pragma once

#include "net/io/destination.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tamsk::net {

enum class Network
{
    tcp,
    udp
};

// The addressing facts of one connection (or one UDP flow): what the rules match on and what the
// connection records show.
struct Metadata
{
    Network network = Network::tcp;
    std::string inboundType; // "HTTP" (plain requests), "HTTPS" (CONNECT), "SOCKS4", "SOCKS5"
    std::uint16_t inboundPort = 0;
    asio::ip::address sourceIp;
    std::uint16_t sourcePort = 0;
    std::string host; // the target's domain name, lower case; empty when the target was an address
    std::optional<asio::ip::address> destinationIp; // the target's address, when known or resolved
    std::uint16_t destinationPort = 0;
    std::string process; // filled when a process rule looked it up
    std::string processPath;
    std::optional<std::uint32_t> uid;
    std::string remoteDestination; // the address the outbound actually connected to
    bool fakeIp = false;           // the client connected to a fake address that stood for `host`

    // The target as given by the client (the domain when there is one).
    Destination destination() const;
    void setDestination(const Destination &destination);

    // The connection-record form: {"uid", "network", "sourceIP", "sourcePort", "destinationIP",
    // "destinationPort", "host", "dnsMode", "process", "processPath", "remoteDestination", "sourceGeoIP",
    // "destinationGeoIP", "destinationIPASN", "sourceIPASN", "specialRules", "specialProxy"}; ports as texts.
    nlohmann::ordered_json toJson() const;
};

std::string_view networkName(Network network);

} // namespace tamsk::net
