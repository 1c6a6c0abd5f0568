// The DNS listener's codec: a query from the network read, then answered with records, or with the header alone for
// the error statuses, within the client's size limit.

#include "net/dns/dns_message.h"

#include <array>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tamsk::net;
    const auto parsed = dns::parseQuery({data, size});
    switch (parsed.status) {
    case dns::ParsedQuery::Status::drop:
        break;
    case dns::ParsedQuery::Status::query: {
        const auto &query = parsed.query;
        query.question.hostName();
        const std::array<asio::ip::address, 3> addresses{asio::ip::make_address("192.0.2.1"),
                                                         asio::ip::make_address("2001:db8::1"),
                                                         asio::ip::make_address("198.51.100.7")};
        for (const auto limit : {query.udpLimit(), dns::streamLimit}) {
            const auto reply = dns::encodeReply(query, dns::Rcode::noError, addresses, 60, limit);
            if (reply.size() > std::max(limit, dns::plainUdpLimit))
                __builtin_trap(); // a reply larger than the client takes
            // The reply read back as a query (response bit cleared) asks the same question.
            auto echoed = reply;
            echoed[2] &= 0x7F;
            const auto again = dns::parseQuery(echoed);
            if (again.status != dns::ParsedQuery::Status::query ||
                again.query.question.labels != query.question.labels ||
                again.query.question.type != query.question.type || again.query.id != query.id)
                __builtin_trap();
        }
        break;
    }
    case dns::ParsedQuery::Status::formatError:
    case dns::ParsedQuery::Status::notImplemented:
        dns::encodeHeaderReply(parsed.query, parsed.status == dns::ParsedQuery::Status::formatError
                                                 ? dns::Rcode::formatError
                                                 : dns::Rcode::notImplemented);
        break;
    }
    return 0;
}
