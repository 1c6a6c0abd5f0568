#include "net/dns/dns_answerer.h"

#include "net/dns/dns_message.h"

#include <algorithm>

namespace tamsk::net {

namespace {

// Short: clients ask again soon, so edited hosts entries and changed system answers show quickly.
constexpr std::uint32_t systemAnswerTtl = 10;
// A fake address is the name's for as long as the name is in use: clients need not keep it long.
constexpr std::uint32_t fakeIpTtl = 1;

dns::Rcode rcodeFor(const error_code &error)
{
    if (error == asio::error::host_not_found)
        return dns::Rcode::nameError;
    if (error == asio::error::no_data)
        return dns::Rcode::noError; // the name exists without addresses
    return dns::Rcode::serverFailure;
}

struct Reply
{
    dns::Rcode rcode = dns::Rcode::noError;
    std::vector<asio::ip::address> addresses;
    std::uint32_t ttl = systemAnswerTtl;
};

// Through the system resolver (the "dns" section is off).
awaitable<Reply> systemReply(const DnsContext &context, const std::string &name, bool wantsV4)
{
    Reply reply;
    try {
        auto lookup = context.resolver->resolve(name);
        reply.addresses = co_await std::move(lookup);
    } catch (const system_error &e) {
        reply.rcode = rcodeFor(e.code());
        if (reply.rcode == dns::Rcode::serverFailure && context.log)
            context.log(config::LogLevel::Debug, "[DNS] " + name + ": " + e.code().message());
    }
    std::erase_if(reply.addresses, [&](const asio::ip::address &address) { return address.is_v4() != wantsV4; });
    co_return reply;
}

// Through the section's resolver: fake addresses, or the nameservers' answer with its TTL.
awaitable<Reply> resolverReply(const DnsContext &context, const std::string &name, std::uint16_t type)
{
    auto &resolver = *context.dns;
    Reply reply;
    if (resolver.usesFakeIp(name)) {
        // AAAA gets an empty answer, so clients connect over the fake IPv4 address.
        if (type == dns::typeA)
            reply.addresses.push_back(resolver.fakeIps()->addressOf(name));
        reply.ttl = fakeIpTtl;
        co_return reply;
    }
    try {
        auto answer = co_await resolver.lookup(name, type);
        reply.rcode = answer.rcode;
        reply.ttl = answer.records.empty() ? DnsCache::negativeTtl : answer.records.front().ttl;
        for (const auto &record : answer.records) {
            reply.addresses.push_back(record.address);
            reply.ttl = std::min(reply.ttl, record.ttl);
        }
    } catch (const std::exception &e) {
        reply.rcode = dns::Rcode::serverFailure;
        if (context.log)
            context.log(config::LogLevel::Debug, "[DNS] " + name + ": " + e.what());
    }
    co_return reply;
}

} // namespace

awaitable<std::vector<std::uint8_t>> answerDnsQuery(const DnsContext &context, std::span<const std::uint8_t> packet,
                                                    bool overTcp)
{
    using Status = dns::ParsedQuery::Status;
    auto parsed = dns::parseQuery(packet);
    switch (parsed.status) {
    case Status::drop:
        co_return std::vector<std::uint8_t>{};
    case Status::formatError:
        co_return dns::encodeHeaderReply(parsed.query, dns::Rcode::formatError);
    case Status::notImplemented:
        co_return dns::encodeHeaderReply(parsed.query, dns::Rcode::notImplemented);
    case Status::query:
        break;
    }

    const auto &query = parsed.query;
    const auto &question = query.question;
    const auto limit = overTcp ? dns::streamLimit : query.udpLimit();
    const bool wantsV4 = question.type == dns::typeA;
    const bool wantsV6 = question.type == dns::typeAaaa && context.answerIpv6;
    if (question.qclass != dns::classIn || (!wantsV4 && !wantsV6))
        co_return dns::encodeReply(query, dns::Rcode::noError, {}, systemAnswerTtl, limit);
    auto name = question.hostName();
    if (!name)
        co_return dns::encodeReply(query, dns::Rcode::nameError, {}, systemAnswerTtl, limit);

    // (No co_await inside a conditional expression: GCC 12 destroys its temporary twice.)
    Reply reply;
    if (context.dns)
        reply = co_await resolverReply(context, *name, question.type);
    else
        reply = co_await systemReply(context, *name, wantsV4);
    co_return dns::encodeReply(query, reply.rcode, reply.addresses, reply.ttl, limit);
}

} // namespace tamsk::net
