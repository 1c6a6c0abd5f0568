#pragma once

#include "net/io/asio_types.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// The DNS wire format as far as a server for stub resolvers and a client of upstream servers need it: one
// question, address records, and the answer sections of upstream replies passed on as they were given.
namespace tamsk::net::dns {

enum class Rcode : std::uint8_t
{
    noError = 0,
    formatError = 1,
    serverFailure = 2,
    nameError = 3, // NXDOMAIN
    notImplemented = 4,
};

inline constexpr std::uint16_t typeA = 1;
inline constexpr std::uint16_t typeAaaa = 28;
inline constexpr std::uint16_t typeCname = 5;
inline constexpr std::uint16_t typeNs = 2;
inline constexpr std::uint16_t typeSoa = 6;
inline constexpr std::uint16_t typePtr = 12;
inline constexpr std::uint16_t typeMx = 15;
inline constexpr std::uint16_t typeTxt = 16;
inline constexpr std::uint16_t typeSrv = 33;
inline constexpr std::uint16_t typeDname = 39;
inline constexpr std::uint16_t typeOpt = 41;
inline constexpr std::uint16_t classIn = 1;

inline constexpr std::size_t headerSize = 12;
inline constexpr std::size_t plainUdpLimit = 512; // a UDP reply without EDNS0
inline constexpr std::size_t ednsUdpLimit = 1232; // the most we send over UDP: no fragmentation on common paths
inline constexpr std::size_t streamLimit = 65535; // a reply over TCP

struct Question
{
    std::vector<std::string> labels; // as the client wrote them (letter case kept for the echo)
    std::uint16_t type = 0;
    std::uint16_t qclass = 0;

    // The name in lower case without the final dot; nullopt for the root and for labels with bytes no
    // host name has (only letters, digits, '-' and '_' pass), so nothing odd reaches the system resolver.
    std::optional<std::string> hostName() const;
};

struct Query
{
    std::uint16_t id = 0;
    std::uint8_t opcode = 0;
    bool recursionDesired = false;
    Question question;
    // The UDP payload size of the client's OPT record; nullopt without EDNS0.
    std::optional<std::uint16_t> ednsPayload;

    // The largest UDP reply this client takes.
    std::size_t udpLimit() const;
};

struct ParsedQuery
{
    enum class Status
    {
        query,          // well formed: answer it
        drop,           // no header, or a response: never answered
        formatError,    // a header but a broken question: FORMERR
        notImplemented, // an opcode other than QUERY: NOTIMP
    };
    Status status = Status::drop;
    // Whole for `query`; only the header fields (id, opcode, recursionDesired) for the error statuses.
    Query query;
};

// Reads a query. Names are checked against the limits of the format (labels up to 63 bytes, names up to 255,
// compression pointers only backwards, so they cannot loop); one question, any answer or authority records
// skipped, the additional section searched for OPT.
ParsedQuery parseQuery(std::span<const std::uint8_t> packet);

// The reply to `query`: the question echoed, `addresses` as A or AAAA records with `ttl` seconds, an OPT
// record when the query had one. Records that would pass `limit` bytes (at least plainUdpLimit) are left
// out and TC is set, so the client asks again over TCP.
std::vector<std::uint8_t> encodeReply(const Query &query, Rcode rcode, std::span<const asio::ip::address> addresses,
                                      std::uint32_t ttl, std::size_t limit);

// A reply of the header alone with `rcode`, for queries whose question cannot be used.
std::vector<std::uint8_t> encodeHeaderReply(const Query &query, Rcode rcode);

// A query for `name` (lower case, no final dot) with recursion desired and an OPT record offering
// ednsUdpLimit bytes; nullopt when the name does not fit the format.
std::optional<std::vector<std::uint8_t>> encodeQuery(std::uint16_t id, std::string_view name, std::uint16_t type);

struct AddressRecord
{
    asio::ip::address address;
    std::uint32_t ttl = 0;
};

// One record of an upstream's answer section, ready to be written into another message: its owner and the
// names inside its data (of CNAME, NS, PTR, DNAME, MX, SRV, SOA) in full wire form, without compression.
struct ResourceRecord
{
    std::vector<std::uint8_t> owner;
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::vector<std::uint8_t> data;
};

// What an upstream answered to one question.
struct Answer
{
    Rcode rcode = Rcode::noError;
    std::vector<AddressRecord> records; // A or AAAA records of the asked type, in the order given
    bool truncated = false;
    // The answer section of class IN as the upstream gave it (CNAME chains included); empty for answers made
    // here (hosts, the system resolver), which are written from `records` under the question's name.
    std::vector<ResourceRecord> section;
};

// The reply to `query` with `records` as its answer section (an owner equal to the question's name written as a
// pointer to it), an OPT record when the query had one; past `limit` bytes (at least plainUdpLimit) the
// remaining records are left out and TC is set.
std::vector<std::uint8_t> encodeSectionReply(const Query &query, Rcode rcode, std::span<const ResourceRecord> records,
                                             std::size_t limit);

// Reads an upstream's reply to the query `id` for `name` and `type`. nullopt for anything that is not that
// reply: too short, not a response, another ID or question, names that break the format's limits (pointer
// loops included), records that run past the end or whose names do not fill their data, more than streamLimit
// bytes. The whole answer section goes into `section`; of an A or AAAA question the addresses also go into
// `records` whatever their owner name, as the upstream's chain leads there.
std::optional<Answer> parseAnswer(std::span<const std::uint8_t> packet, std::uint16_t id, std::string_view name,
                                  std::uint16_t type);

} // namespace tamsk::net::dns
