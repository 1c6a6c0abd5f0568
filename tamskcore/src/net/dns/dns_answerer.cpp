#include "net/dns/dns_answerer.h"

#include "net/dns/dns_message.h"

#include <algorithm>
#include <variant>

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

std::vector<std::uint8_t> replyWith(const dns::Query &query, const dns::Answer &answer, std::size_t limit)
{
    // A nameserver's answer goes on as it was given: CNAME chains, records of every type.
    if (!answer.section.empty())
        return dns::encodeSectionReply(query, answer.rcode, answer.section, limit);
    thread_local std::vector<asio::ip::address> addresses; // reused: most queries are answered from the cache
    addresses.clear();
    std::uint32_t ttl = answer.records.empty() ? DnsCache::negativeTtl : answer.records.front().ttl;
    for (const auto &record : answer.records) {
        addresses.push_back(record.address);
        ttl = std::min(ttl, record.ttl);
    }
    return dns::encodeReply(query, answer.rcode, addresses, ttl, limit);
}

} // namespace

std::variant<std::vector<std::uint8_t>, DnsLookup>
answerDnsQueryAtOnce(const DnsContext &context, std::span<const std::uint8_t> packet, bool overTcp)
{
    using Status = dns::ParsedQuery::Status;
    auto parsed = dns::parseQuery(packet);
    switch (parsed.status) {
    case Status::drop:
        return std::vector<std::uint8_t>{};
    case Status::formatError:
        return dns::encodeHeaderReply(parsed.query, dns::Rcode::formatError);
    case Status::notImplemented:
        return dns::encodeHeaderReply(parsed.query, dns::Rcode::notImplemented);
    case Status::query:
        break;
    }

    const auto &query = parsed.query;
    const auto &question = query.question;
    const auto limit = overTcp ? dns::streamLimit : query.udpLimit();
    const bool wantsV4 = question.type == dns::typeA;
    const bool wantsAddresses = wantsV4 || question.type == dns::typeAaaa;
    // Other types only the nameservers of the "dns" section know; AAAA only with IPv6 on.
    const bool answerable = wantsAddresses ? wantsV4 || context.answerIpv6 : context.dns != nullptr;
    if (question.qclass != dns::classIn || !answerable)
        return dns::encodeReply(query, dns::Rcode::noError, {}, systemAnswerTtl, limit);
    auto name = question.hostName();
    if (!name)
        return dns::encodeReply(query, dns::Rcode::nameError, {}, systemAnswerTtl, limit);
    if (context.dns) {
        auto &resolver = *context.dns;
        if (wantsAddresses && resolver.usesFakeIp(*name)) {
            // AAAA gets an empty answer, so clients connect over the fake IPv4 address.
            std::vector<asio::ip::address> addresses;
            if (wantsV4)
                addresses.push_back(resolver.fakeIps()->addressOf(*name));
            return dns::encodeReply(query, dns::Rcode::noError, addresses, fakeIpTtl, limit);
        }
        if (auto answer = resolver.answerAtOnce(*name, question.type))
            return replyWith(query, *answer, limit);
    }
    return DnsLookup{std::move(parsed.query), std::move(*name), limit};
}

namespace {

// Through the section's resolver: the nameservers' answer with its TTL.
awaitable<std::vector<std::uint8_t>> resolverReply(const DnsContext &context, DnsLookup pending)
{
    dns::Answer answer;
    try {
        // answerDnsQueryAtOnce found neither hosts nor the cache answering.
        answer = co_await context.dns->lookupUnknown(pending.name, pending.query.question.type);
    } catch (const std::exception &e) {
        answer = dns::Answer{dns::Rcode::serverFailure, {}, false};
        if (context.log)
            context.log(config::LogLevel::Debug, "[DNS] " + pending.name + ": " + e.what());
    }
    co_return replyWith(pending.query, answer, pending.limit);
}

// Through the system resolver (the "dns" section is off).
awaitable<std::vector<std::uint8_t>> systemReply(const DnsContext &context, DnsLookup pending)
{
    std::vector<asio::ip::address> addresses;
    auto rcode = dns::Rcode::noError;
    try {
        auto lookup = context.resolver->resolve(pending.name);
        addresses = co_await std::move(lookup);
    } catch (const system_error &e) {
        rcode = rcodeFor(e.code());
        if (rcode == dns::Rcode::serverFailure && context.log)
            context.log(config::LogLevel::Debug, "[DNS] " + pending.name + ": " + e.code().message());
    }
    const bool wantsV4 = pending.query.question.type == dns::typeA;
    std::erase_if(addresses, [&](const asio::ip::address &address) { return address.is_v4() != wantsV4; });
    co_return dns::encodeReply(pending.query, rcode, addresses, systemAnswerTtl, pending.limit);
}

} // namespace

awaitable<std::vector<std::uint8_t>> answerDnsLookup(const DnsContext &context, DnsLookup lookup)
{
    // Not a coroutine itself: a miss's reply is one coroutine frame fewer.
    return context.dns ? resolverReply(context, std::move(lookup)) : systemReply(context, std::move(lookup));
}

awaitable<std::vector<std::uint8_t>> answerDnsQuery(const DnsContext &context, std::span<const std::uint8_t> packet,
                                                    bool overTcp)
{
    auto prepared = answerDnsQueryAtOnce(context, packet, overTcp);
    if (auto *reply = std::get_if<std::vector<std::uint8_t>>(&prepared))
        co_return std::move(*reply);
    auto lookup = answerDnsLookup(context, std::get<DnsLookup>(std::move(prepared)));
    co_return co_await std::move(lookup);
}

awaitable<std::vector<std::uint8_t>> answerDnsQuery(std::shared_ptr<const DnsContext> context,
                                                    std::vector<std::uint8_t> packet, bool overTcp)
{
    if (!context)
        co_return std::vector<std::uint8_t>{};
    co_return co_await answerDnsQuery(*context, packet, overTcp);
}

} // namespace tamsk::net
