// The DNS listener's codec: a query from the network read, then answered with records, or with the header alone for
// the error statuses, within the client's size limit; and the same bytes read as a nameserver's reply, whose
// answer section is written into a reply of its own.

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

    // As a reply to the question it carries (response bit set).
    if (size >= dns::headerSize) {
        std::vector<std::uint8_t> reply(data, data + size);
        reply[2] |= 0x80;
        std::vector<std::uint8_t> asQuery(data, data + size);
        asQuery[2] &= 0x7F;
        const auto question = dns::parseQuery(asQuery);
        const auto name = question.query.question.hostName();
        if (question.status == dns::ParsedQuery::Status::query && name) {
            const auto id = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
            if (const auto answer = dns::parseAnswer(reply, id, *name, question.query.question.type)) {
                for (const auto limit : {question.query.udpLimit(), dns::streamLimit}) {
                    const auto passedOn =
                        dns::encodeSectionReply(question.query, answer->rcode, answer->section, limit);
                    if (passedOn.size() > std::max(limit, dns::plainUdpLimit))
                        __builtin_trap();
                    // What was passed on reads back as the same records, as far as they fitted.
                    const auto again = dns::parseAnswer(passedOn, id, *name, question.query.question.type);
                    if (!again || again->section.size() > answer->section.size())
                        __builtin_trap();
                    for (std::size_t i = 0; i < again->section.size(); ++i)
                        if (again->section[i].data != answer->section[i].data ||
                            again->section[i].type != answer->section[i].type)
                            __builtin_trap();
                }
            }
        }
    }
    return 0;
}
