/*
 * Converts a connection's target between its Destination form and the metadata fields, and renders
 * the fields as the ordered connection-record object.
 */
#include "net/routing/metadata.h"

namespace tamsk::net {

std::string_view networkName(Network network)
{
    return network == Network::tcp ? "tcp" : "udp";
}

Destination Metadata::destination() const
{
    // A host wins over a known address. With neither, the target is the IPv4 any address with the
    // given port.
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
    // Only one of host and destinationIp stays set, so destination() gives back the form that was
    // stored.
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
    // Appended in order: the keys are distinct, so the ordered object's search per insertion is not needed.
    auto json = nlohmann::ordered_json::object();
    auto &fields = json.get_ref<nlohmann::ordered_json::object_t &>();
    // Matches the seventeen fields appended below.
    fields.reserve(17);
    // An unknown uid is written as 0, and an unspecified source address as an empty string.
    fields.emplace_back("uid", uid.value_or(0));
    fields.emplace_back("network", networkName(network));
    fields.emplace_back("sourceIP", sourceIp.is_unspecified() ? std::string() : normalizeAddress(sourceIp).to_string());
    fields.emplace_back("sourcePort", std::to_string(sourcePort));
    fields.emplace_back("destinationIP", destinationIp ? normalizeAddress(*destinationIp).to_string() : std::string());
    fields.emplace_back("destinationPort", std::to_string(destinationPort));
    fields.emplace_back("host", host);
    fields.emplace_back("dnsMode", fakeIp ? "fakeip" : "normal");
    fields.emplace_back("process", process);
    fields.emplace_back("processPath", processPath);
    fields.emplace_back("remoteDestination", remoteDestination);
    // The geo, ASN and special fields are written empty here.
    fields.emplace_back("sourceGeoIP", nlohmann::ordered_json::array());
    fields.emplace_back("destinationGeoIP", nlohmann::ordered_json::array());
    fields.emplace_back("destinationIPASN", "");
    fields.emplace_back("sourceIPASN", "");
    fields.emplace_back("specialRules", "");
    fields.emplace_back("specialProxy", "");
    return json;
}

} // namespace tamsk::net
