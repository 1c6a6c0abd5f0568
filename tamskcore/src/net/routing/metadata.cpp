#include "net/routing/metadata.h"

namespace tamsk::net {

std::string_view networkName(Network network)
{
    return network == Network::tcp ? "tcp" : "udp";
}

Destination Metadata::destination() const
{
    if (!host.empty()) {
        Destination d;
        d.host = host;
        d.port = destinationPort;
        return d;
    }
    return Destination::fromAddress(destinationIp.value_or(asio::ip::address_v4::any()), destinationPort);
}

void Metadata::setDestination(const Destination &destination)
{
    destinationPort = destination.port;
    if (destination.isDomain()) {
        host = destination.host;
        destinationIp.reset();
    } else {
        host.clear();
        destinationIp = destination.ip;
    }
}

nlohmann::ordered_json Metadata::toJson() const
{
    nlohmann::ordered_json json;
    json["uid"] = uid.value_or(0);
    json["network"] = networkName(network);
    json["sourceIP"] = sourceIp.is_unspecified() ? std::string() : normalizeAddress(sourceIp).to_string();
    json["sourcePort"] = std::to_string(sourcePort);
    json["destinationIP"] = destinationIp ? normalizeAddress(*destinationIp).to_string() : std::string();
    json["destinationPort"] = std::to_string(destinationPort);
    json["host"] = host;
    json["dnsMode"] = fakeIp ? "fakeip" : "normal";
    json["process"] = process;
    json["processPath"] = processPath;
    json["remoteDestination"] = remoteDestination;
    json["sourceGeoIP"] = nlohmann::ordered_json::array();
    json["destinationGeoIP"] = nlohmann::ordered_json::array();
    json["destinationIPASN"] = "";
    json["sourceIPASN"] = "";
    json["specialRules"] = "";
    json["specialProxy"] = "";
    return json;
}

} // namespace tamsk::net
