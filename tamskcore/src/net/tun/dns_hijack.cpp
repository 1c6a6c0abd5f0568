/*
 * Decides which TUN-side DNS destinations are hijacked and answers those queries through a
 * supplied Ask function. Each answered name is remembered for the addresses in its reply, so that
 * hostFor() can map a later connection's address back to the name. The constructor parses target
 * strings into address, port and transport filters, which matches() then checks. answer() drops a
 * query whose name and type are already in flight: such a repeat is the resolver's own lookup
 * coming back through the device. remember() and hostFor() share `hosts_` under the mutex, and
 * answer() uses the same mutex for `inFlight_`.
 */
#include "net/tun/dns_hijack.h"

#include "net/dns/dns_message.h"
#include "net/io/with_timeout.h"
#include "net/tun/ip_packet.h"

#include <charconv>
#include <cstring>

namespace tamsk::net {

namespace {

constexpr std::size_t maxRememberedAddresses = 8192;
constexpr auto resolverTimeout = std::chrono::seconds(5);

// Skips a (possibly compressed) name; the offset after it, or nullopt past the end.
std::optional<std::size_t> skipName(std::span<const std::uint8_t> message, std::size_t at)
{
    while (at < message.size()) {
        const auto length = message[at];
        if (length == 0)
            return at + 1;
        // A compression pointer takes two bytes and always ends the name, so the bytes it points
        // to are never followed.
        if ((length & 0xc0) == 0xc0)
            return at + 2 <= message.size() ? std::optional(at + 2) : std::nullopt;
        // Each label is skipped by its length byte plus the label itself. A length that runs past
        // the end falls out of the loop as nullopt.
        at += 1 + length;
    }
    return std::nullopt;
}

// Every query hijacked over UDP takes this one way to the core's resolver: its DNS listener.
awaitable<std::vector<std::uint8_t>> askOverUdp(std::vector<std::uint8_t> query, udp::endpoint resolver)
{
    // The socket is bound to an ephemeral port in the resolver's address family, and one socket is
    // used per query.
    udp::socket socket(co_await asio::this_coro::executor, udp::endpoint(resolver.protocol(), 0));
    co_await socket.async_send_to(asio::buffer(query), resolver, use_awaitable);
    // The buffer is sized to the EDNS UDP limit and then trimmed to the length actually received.
    std::vector<std::uint8_t> reply(dns::ednsUdpLimit);
    udp::endpoint sender;
    auto size =
        co_await withTimeout(socket.async_receive_from(asio::buffer(reply), sender, use_awaitable), resolverTimeout);
    reply.resize(size);
    co_return reply;
}

} // namespace

std::vector<asio::ip::address> replyAddresses(std::span<const std::uint8_t> reply)
{
    std::vector<asio::ip::address> addresses;
    if (reply.size() < dns::headerSize)
        return addresses;
    // The question and answer counts are read from header offsets 4 and 6.
    const auto questions = ip::read16(reply.data() + 4);
    const auto answers = ip::read16(reply.data() + 6);
    std::optional<std::size_t> at = dns::headerSize;
    for (unsigned i = 0; i < questions && at; ++i) {
        at = skipName(reply, *at);
        // Each question is skipped as its name plus 4 bytes for type and class.
        if (at)
            *at += 4;
    }
    for (unsigned i = 0; i < answers && at; ++i) {
        at = skipName(reply, *at);
        // An answer's fixed part is 10 bytes: type, class, TTL and data length. Type sits at +0
        // and length at +8.
        if (!at || *at + 10 > reply.size())
            break;
        const auto type = ip::read16(reply.data() + *at);
        const auto length = ip::read16(reply.data() + *at + 8);
        const auto data = *at + 10;
        if (data + length > reply.size())
            break;
        // Only A records with 4 bytes and AAAA records with 16 bytes are kept. CNAME and any
        // record with an odd length are stepped over.
        if (type == dns::typeA && length == 4) {
            asio::ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), reply.data() + data, 4);
            addresses.emplace_back(asio::ip::address_v4(bytes));
        } else if (type == dns::typeAaaa && length == 16) {
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), reply.data() + data, 16);
            addresses.emplace_back(asio::ip::address_v6(bytes));
        }
        at = data + length;
    }
    return addresses;
}

DnsHijack::DnsHijack(const std::vector<std::string> &targets, const LogSink &log)
{
    for (auto text : targets) {
        std::string_view entry = text;
        Target target;
        // A scheme prefix disables the other transport. Without a prefix, both transports stay on.
        if (entry.starts_with("udp://")) {
            entry.remove_prefix(6);
            target.tcp = false;
        } else if (entry.starts_with("tcp://")) {
            entry.remove_prefix(6);
            target.udp = false;
        }
        const auto colon = entry.rfind(':');
        auto host = colon == std::string_view::npos ? entry : entry.substr(0, colon);
        if (colon != std::string_view::npos) {
            auto port = entry.substr(colon + 1);
            unsigned value = 0;
            auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
            // The port must be all digits and in the range 1 to 65535. Otherwise the whole entry
            // is skipped with a warning.
            if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 ||
                value > 65535) {
                if (log)
                    log(config::LogLevel::Warning, "[TUN] dns-hijack " + text + ": not an address and port");
                continue;
            }
            target.port = static_cast<std::uint16_t>(value);
        }
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        // An empty host or "any" leaves the address unset, which matches every destination.
        if (host != "any" && !host.empty()) {
            error_code ec;
            auto address = asio::ip::make_address(std::string(host), ec);
            if (ec) {
                if (log)
                    log(config::LogLevel::Warning, "[TUN] dns-hijack " + text + ": not an address and port");
                continue;
            }
            target.address = address;
        }
        targets_.push_back(target);
    }
}

bool DnsHijack::matches(const asio::ip::address &address, std::uint16_t port, bool overTcp) const
{
    // A target matches when it accepts this transport, the ports are equal, and its address is
    // unset or equal.
    for (const auto &target : targets_)
        if ((overTcp ? target.tcp : target.udp) && target.port == port &&
            (!target.address || *target.address == address))
            return true;
    return false;
}

awaitable<std::optional<std::vector<std::uint8_t>>> DnsHijack::answer(std::vector<std::uint8_t> query, Ask ask)
{
    auto parsed = dns::parseQuery(query);
    std::string host;
    std::string key;
    // A message that does not parse as a query bypasses de-duplication, and its reply is not
    // remembered.
    if (parsed.status == dns::ParsedQuery::Status::query) {
        host = parsed.query.question.hostName().value_or("");
        // The key combines name and type, for example "example.com/1". An A and an AAAA lookup for
        // the same name can therefore run at the same time.
        key = host + "/" + std::to_string(parsed.query.question.type);
        std::lock_guard lock(mutex_);
        // A duplicate returns here, before `done` exists, so it cannot erase the entry belonging
        // to the query in flight.
        if (!inFlight_.insert(key).second)
            co_return std::nullopt;
    }
    // The guard removes the key when the coroutine ends, including through an exception from
    // `ask`. `key` outlives it because both live in the same coroutine frame.
    struct Done
    {
        DnsHijack &self;
        const std::string &key;
        ~Done()
        {
            std::lock_guard lock(self.mutex_);
            self.inFlight_.erase(key);
        }
    } done{*this, key};

    auto reply = co_await ask(std::move(query));
    // An empty reply yields no addresses, so nothing is remembered.
    if (!host.empty())
        remember(host, reply);
    co_return reply;
}

DnsHijack::Ask DnsHijack::listenerAt(udp::endpoint resolver)
{
    return [resolver](std::vector<std::uint8_t> query) { return askOverUdp(std::move(query), resolver); };
}

void DnsHijack::remember(const std::string &host, std::span<const std::uint8_t> reply)
{
    auto addresses = replyAddresses(reply);
    std::lock_guard lock(mutex_);
    // When the limit would be exceeded, the whole map is dropped instead of old entries being
    // evicted. Example: 8190 held plus a 3-address reply clears the map, and then those 3 are
    // stored.
    if (hosts_.size() + addresses.size() > maxRememberedAddresses)
        hosts_.clear();
    // An address seen again is reassigned to the newest name.
    for (const auto &address : addresses)
        hosts_[address] = host;
}

std::optional<std::string> DnsHijack::hostFor(const asio::ip::address &address) const
{
    std::lock_guard lock(mutex_);
    // The lookup returns the most recently remembered name for the address, or nullopt if the
    // address was never remembered or was dropped when the map was cleared.
    if (auto it = hosts_.find(address); it != hosts_.end())
        return it->second;
    return std::nullopt;
}

} // namespace tamsk::net
