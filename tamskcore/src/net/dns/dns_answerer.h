#pragma once

#include "common/log.h"
#include "net/dns/dns_resolver.h"
#include "net/io/host_resolver.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tamsk::net {

// What DNS queries are answered from; shared, immutable per configuration.
struct DnsContext
{
    // The resolver of the "dns" section; null when the section is off, and then `resolver` answers (the
    // configuration's hosts, then the system resolver).
    std::shared_ptr<DnsResolver> dns;
    HostResolver *resolver = nullptr;
    bool answerIpv6 = false; // AAAA queries get addresses; otherwise an empty answer
    LogSink log;
};

// Answers one query message as a DNS server for stub resolvers does: A and AAAA through the context (fake
// addresses in fake-IP mode), other types through the "dns" section's nameservers (without the section: an
// empty answer), the nameservers' answer sections passed on as given (CNAME chains kept), FORMERR for a broken
// question, nothing for a packet without a usable header or for a response. The entry point for every DNS
// query the core serves: the DNS listener's UDP and TCP clients and queries hijacked from a TUN device.
// `overTcp`: the reply may take up to 64 KiB, else the client's UDP limit (truncated with TC beyond it).
awaitable<std::vector<std::uint8_t>> answerDnsQuery(const DnsContext &context, std::span<const std::uint8_t> packet,
                                                    bool overTcp);
// The same for callers that cannot keep the context and the packet alive while it runs; empty without a context.
awaitable<std::vector<std::uint8_t>> answerDnsQuery(std::shared_ptr<const DnsContext> context,
                                                    std::vector<std::uint8_t> packet, bool overTcp);
// A query that needs a lookup, as answerDnsQueryAtOnce leaves it.
struct DnsLookup
{
    dns::Query query;
    std::string name;
    std::size_t limit = 0; // of the reply
};
// The reply answerDnsQuery gives when it can be given without waiting (malformed queries, other types, fake
// addresses, hosts and cached answers), else the lookup the query needs, for answerDnsLookup. Lets a server
// answer most queries without starting a coroutine, and the others without reading the query twice.
std::variant<std::vector<std::uint8_t>, DnsLookup>
answerDnsQueryAtOnce(const DnsContext &context, std::span<const std::uint8_t> packet, bool overTcp);
// The lookup travels in the coroutine's frame: `context` alone must outlive it.
awaitable<std::vector<std::uint8_t>> answerDnsLookup(const DnsContext &context, DnsLookup lookup);

} // namespace tamsk::net
