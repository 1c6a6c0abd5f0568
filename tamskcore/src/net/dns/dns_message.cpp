/*
 * Parses and builds DNS messages in wire form: queries received from clients, replies with address
 * records or copied records, header-only replies, queries sent upstream, and the answers that come
 * back. readName walks one name, following compression pointers, and readRecord, expandName and
 * expandData are built on it. A reply is assembled in three steps: startReply writes the header
 * and echoes the question, the encoder appends records, and finishReply patches the counts and
 * flags in place and appends an OPT record. Because finishReply adds bytes after the size check,
 * each encoder keeps optRoom() bytes free. Parsed answers have every name expanded, so the
 * records' bytes no longer point into the upstream packet and encodeSectionReply can copy them as
 * they are.
 */
#include "net/dns/dns_message.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tamsk::net::dns {

namespace {

// Bits of the 16-bit flags word at offset 2. The opcode sits in bits 11 to 14 and the rcode in the
// low four bits, as putHeader and parseQuery place them.
constexpr std::uint16_t flagResponse = 0x8000;
constexpr std::uint16_t flagTruncated = 0x0200;
constexpr std::uint16_t flagRecursionDesired = 0x0100;
constexpr std::uint16_t flagRecursionAvailable = 0x0080;
// These limits count wire bytes. A name's 255 includes each label's length byte and the closing
// zero.
constexpr std::size_t maxLabel = 63;
constexpr std::size_t maxEncodedName = 255;
constexpr std::size_t fixedRecordFields = 10; // type, class, TTL, data length

// Big-endian: bytes 0x12 0x34 give 0x1234. The caller must have checked that offset + 1 is inside
// the packet.
std::uint16_t read16(std::span<const std::uint8_t> packet, std::size_t offset)
{
    return static_cast<std::uint16_t>(packet[offset] << 8 | packet[offset + 1]);
}

void put16(std::vector<std::uint8_t> &out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

// Overwrites two bytes already written; the reply code uses it to patch counts and flags after the
// records are in.
void set16(std::vector<std::uint8_t> &out, std::size_t offset, std::uint16_t value)
{
    out[offset] = static_cast<std::uint8_t>(value >> 8);
    out[offset + 1] = static_cast<std::uint8_t>(value);
}

// Reads the name at `offset`, handing each label in turn to `onLabel` (a std::string_view; it returns false to
// stop the reading); the offset after the name where it was written, nullopt when it breaks a limit or was
// stopped. Every pointer must lead below all that was read of this name so far, so following them always ends.
template <typename OnLabel>
std::optional<std::size_t> readName(std::span<const std::uint8_t> packet, std::size_t offset, OnLabel onLabel)
{
    std::size_t position = offset;
    // Each pointer must target an offset strictly below `lowest`, and `lowest` then drops to that
    // target. A pointer to itself or forward (for example at 12 pointing to 12) is rejected, so
    // following pointers ends.
    std::size_t lowest = offset;
    // After a pointer the name ends in the packet two bytes past that first pointer, not where the
    // followed labels end.
    std::optional<std::size_t> end; // set at the first pointer
    std::size_t encoded = 1;        // the closing zero length
    for (;;) {
        if (position >= packet.size())
            return std::nullopt;
        const std::size_t length = packet[position];
        if (length == 0)
            return end.value_or(position + 1);
        // A length byte with its top two bits set is a pointer: 0xC0 0x0C points to offset 12.
        if ((length & 0xC0) == 0xC0) {
            if (position + 1 >= packet.size())
                return std::nullopt;
            const std::size_t target = (length & 0x3F) << 8 | packet[position + 1];
            if (target >= lowest)
                return std::nullopt;
            if (!end)
                end = position + 2;
            lowest = position = target;
            continue;
        }
        // Lengths of 64 and over are the unused label types 01 and 10.
        if (length > maxLabel || position + 1 + length > packet.size())
            return std::nullopt;
        // Labels reached through pointers count too, so a chain of pointers cannot build a name
        // longer than 255 bytes.
        encoded += 1 + length;
        if (encoded > maxEncodedName)
            return std::nullopt;
        if (!onLabel(std::string_view(reinterpret_cast<const char *>(packet.data() + position + 1), length)))
            return std::nullopt;
        position += 1 + length;
    }
}

// rootName is true when the owner has no labels; parseQuery uses it to accept an OPT record only
// at the root.
struct Record
{
    std::uint16_t type = 0;
    std::uint16_t rclass = 0;
    bool rootName = false;
};

// Reads one resource record at `offset`, advancing it past the record's data.
std::optional<Record> readRecord(std::span<const std::uint8_t> packet, std::size_t &offset)
{
    bool rootName = true;
    auto after = readName(packet, offset, [&rootName](std::string_view) {
        rootName = false;
        return true;
    });
    // After the name come ten bytes: type at +0, class at +2, TTL at +4 and data length at +8.
    if (!after || *after + fixedRecordFields > packet.size())
        return std::nullopt;
    Record record{read16(packet, *after), read16(packet, *after + 2), rootName};
    const std::size_t dataLength = read16(packet, *after + 8);
    if (*after + fixedRecordFields + dataLength > packet.size())
        return std::nullopt;
    offset = *after + fixedRecordFields + dataLength;
    return record;
}

// Any byte outside letters, digits, '-' and '_' (a '.' inside a label included) makes hostName()
// and parseAnswer reject the name.
bool isHostNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

void putHeader(std::vector<std::uint8_t> &out, const Query &query, Rcode rcode)
{
    // QR and RA are always set; the query's opcode and RD bit are echoed. All four counts start at
    // zero and callers patch them.
    std::uint16_t flags = flagResponse | flagRecursionAvailable |
                          static_cast<std::uint16_t>((query.opcode & 0x0F) << 11) | static_cast<std::uint16_t>(rcode);
    if (query.recursionDesired)
        flags |= flagRecursionDesired;
    put16(out, query.id);
    put16(out, flags);
    for (int count = 0; count < 4; ++count)
        put16(out, 0);
}

// The header and the question of a reply; records follow.
std::vector<std::uint8_t> startReply(const Query &query, Rcode rcode, std::size_t limit)
{
    std::vector<std::uint8_t> out;
    out.reserve(std::min(limit, plainUdpLimit));
    putHeader(out, query, rcode);
    // The question count at offset 4 is 1. The question is re-encoded from its labels, so it holds
    // no pointers.
    set16(out, 4, 1);
    for (const auto &label : query.question.labels) {
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    put16(out, query.question.type);
    put16(out, query.question.qclass);
    return out;
}

// The room finishReply() needs for the OPT record.
std::size_t optRoom(const Query &query)
{
    // One root byte plus the ten fixed bytes, since the OPT record written here carries no data:
    // 11 bytes, or none without EDNS.
    return query.ednsPayload ? 1 + fixedRecordFields : 0;
}

// The answer count and TC, then the OPT record when the query had one (room for it was kept).
void finishReply(std::vector<std::uint8_t> &out, const Query &query, std::uint16_t answers, bool truncated)
{
    // The answer count is at offset 6. TC is ORed into the flags already written by putHeader.
    set16(out, 6, answers);
    if (truncated)
        set16(out, 2, read16(out, 2) | flagTruncated);
    if (query.ednsPayload) {
        out.push_back(0); // the root name
        put16(out, typeOpt);
        // The class field advertises ednsUdpLimit, whatever size the query offered.
        put16(out, static_cast<std::uint16_t>(ednsUdpLimit));
        put32(out, 0); // extended rcode 0, version 0, no flags
        put16(out, 0);
        // The additional count at offset 10 becomes 1 for the OPT record.
        set16(out, 10, 1);
    }
}

// The name at `offset` appended to `out` in full wire form; the offset after it where it was written.
std::optional<std::size_t> expandName(std::span<const std::uint8_t> packet, std::size_t offset,
                                      std::vector<std::uint8_t> &out)
{
    const auto before = out.size();
    auto after = readName(packet, offset, [&out](std::string_view label) {
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        return true;
    });
    // On failure `out` is trimmed back to its earlier size, so labels written before the fault do
    // not stay.
    if (!after) {
        out.resize(before);
        return std::nullopt;
    }
    out.push_back(0);
    return after;
}

// A record's data with the names in it written out (they may point anywhere into the packet); nullopt when
// the names and fixed fields do not fill the data exactly.
std::optional<std::vector<std::uint8_t>> expandData(std::span<const std::uint8_t> packet, std::uint16_t type,
                                                    std::size_t data, std::size_t length)
{
    std::size_t before = 0; // fixed fields before the names
    std::size_t names = 0;
    std::size_t after = 0; // fixed fields after them
    // Fixed bytes around the names: MX has a 2-byte preference before its name, SRV has priority,
    // weight and port (6 bytes), and SOA has two names followed by five 32-bit counters (20
    // bytes). Other types are copied unchanged.
    switch (type) {
    case typeCname:
    case typeNs:
    case typePtr:
    case typeDname:
        names = 1;
        break;
    case typeMx:
        before = 2;
        names = 1;
        break;
    case typeSrv:
        before = 6;
        names = 1;
        break;
    case typeSoa:
        names = 2;
        after = 20;
        break;
    default:
        break;
    }
    const auto end = data + length;
    if (names == 0)
        return std::vector<std::uint8_t>(packet.begin() + static_cast<std::ptrdiff_t>(data),
                                         packet.begin() + static_cast<std::ptrdiff_t>(end));
    if (before > length)
        return std::nullopt;
    std::vector<std::uint8_t> out(packet.begin() + static_cast<std::ptrdiff_t>(data),
                                  packet.begin() + static_cast<std::ptrdiff_t>(data + before));
    std::size_t position = data + before;
    for (std::size_t i = 0; i < names; ++i) {
        // The packet is cut at the record's end, so labels cannot run past the data. Pointers may
        // still reach any earlier offset.
        auto next = expandName(packet.first(end), position, out);
        if (!next)
            return std::nullopt;
        position = *next;
    }
    // The names plus the trailing fixed fields must fill the data exactly; any byte left over or
    // missing rejects the record.
    if (position + after != end)
        return std::nullopt;
    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(position),
               packet.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
}

// Whether a name in full wire form is the question's, letter case aside.
bool isQuestionName(std::span<const std::uint8_t> wire, const Question &question)
{
    // Compares label by label, ignoring letter case. A match needs the single closing zero right
    // after the last label, so a root question matches only the wire name {0}.
    std::size_t position = 0;
    for (const auto &label : question.labels) {
        if (position >= wire.size() || wire[position] != label.size() || position + 1 + label.size() > wire.size())
            return false;
        for (std::size_t i = 0; i < label.size(); ++i)
            if (std::tolower(wire[position + 1 + i]) != std::tolower(static_cast<unsigned char>(label[i])))
                return false;
        position += 1 + label.size();
    }
    return position + 1 == wire.size() && wire[position] == 0;
}

} // namespace

std::optional<std::string> Question::hostName() const
{
    if (labels.empty())
        return std::nullopt;
    std::string name;
    for (const auto &label : labels) {
        if (!std::all_of(label.begin(), label.end(),
                         [](char c) { return isHostNameByte(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        if (!name.empty())
            name += '.';
        for (char c : label)
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return name;
}

std::size_t Query::udpLimit() const
{
    if (!ednsPayload)
        return plainUdpLimit;
    // An advertised size below plainUdpLimit is raised to it, and one above ednsUdpLimit is
    // lowered to it.
    return std::clamp<std::size_t>(*ednsPayload, plainUdpLimit, ednsUdpLimit);
}

ParsedQuery parseQuery(std::span<const std::uint8_t> packet)
{
    ParsedQuery parsed;
    // A packet shorter than the header is returned with ParsedQuery's default status.
    if (packet.size() < headerSize)
        return parsed;
    const std::uint16_t flags = read16(packet, 2);
    if (flags & flagResponse)
        return parsed;
    auto &query = parsed.query;
    query.id = read16(packet, 0);
    query.opcode = static_cast<std::uint8_t>(flags >> 11 & 0x0F);
    query.recursionDesired = (flags & flagRecursionDesired) != 0;
    // The id, opcode and RD are already filled in, so the caller can echo them in a notImplemented
    // reply.
    if (query.opcode != 0) {
        parsed.status = ParsedQuery::Status::notImplemented;
        return parsed;
    }
    // From here on every early return reports formatError.
    parsed.status = ParsedQuery::Status::formatError;
    if (read16(packet, 4) != 1)
        return parsed;

    auto &labels = query.question.labels;
    labels.reserve(4); // most names have no more: one allocation
    auto offset = readName(packet, headerSize, [&labels](std::string_view label) {
        labels.emplace_back(label);
        return true;
    });
    if (!offset || *offset + 4 > packet.size())
        return parsed;
    query.question.type = read16(packet, *offset);
    query.question.qclass = read16(packet, *offset + 2);
    std::size_t position = *offset + 4;

    // Answer and authority records are skipped but must still be well formed. The sum is taken in
    // size_t, so two counts of 0xFFFF add up without wrapping.
    const std::size_t skipped = std::size_t(read16(packet, 6)) + read16(packet, 8);
    for (std::size_t i = 0; i < skipped; ++i)
        if (!readRecord(packet, position))
            return parsed;
    const std::size_t additional = read16(packet, 10);
    for (std::size_t i = 0; i < additional; ++i) {
        auto record = readRecord(packet, position);
        if (!record)
            return parsed;
        // An OPT record's class field carries the client's UDP payload size.
        if (record->type == typeOpt) {
            // One OPT record at most, owned by the root name.
            if (query.ednsPayload || !record->rootName)
                return parsed;
            query.ednsPayload = record->rclass;
        }
    }
    parsed.status = ParsedQuery::Status::query;
    return parsed;
}

std::vector<std::uint8_t> encodeReply(const Query &query, Rcode rcode, std::span<const asio::ip::address> addresses,
                                      std::uint32_t ttl, std::size_t limit)
{
    auto out = startReply(query, rcode, limit);
    const std::size_t optSize = optRoom(query);
    std::uint16_t answers = 0;
    bool truncated = false;
    for (const auto &address : addresses) {
        const std::size_t dataSize = address.is_v4() ? 4 : 16;
        // Each address costs a 2-byte name pointer, ten fixed bytes and 4 or 16 bytes of data.
        // With EDNS, an A record needs out.size() + 2 + 10 + 4 + 11 ≤ limit; the first record that
        // does not fit sets TC and ends the loop.
        if (out.size() + 2 + fixedRecordFields + dataSize + optSize > limit) {
            truncated = true;
            break;
        }
        // 0xC000 | headerSize points at the question name that startReply wrote right after the
        // header.
        put16(out, static_cast<std::uint16_t>(0xC000 | headerSize)); // the name is the question's
        put16(out, address.is_v4() ? typeA : typeAaaa);
        put16(out, classIn);
        put32(out, ttl);
        put16(out, static_cast<std::uint16_t>(dataSize));
        if (address.is_v4()) {
            auto bytes = address.to_v4().to_bytes();
            out.insert(out.end(), bytes.begin(), bytes.end());
        } else {
            auto bytes = address.to_v6().to_bytes();
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        ++answers;
    }
    finishReply(out, query, answers, truncated);
    return out;
}

std::vector<std::uint8_t> encodeSectionReply(const Query &query, Rcode rcode, std::span<const ResourceRecord> records,
                                             std::size_t limit)
{
    // A limit below plainUdpLimit is raised to it.
    limit = std::max(limit, plainUdpLimit);
    auto out = startReply(query, rcode, limit);
    const std::size_t optSize = optRoom(query);
    std::uint16_t answers = 0;
    bool truncated = false;
    for (const auto &record : records) {
        // An owner equal to the question's name is written as a 2-byte pointer; any other owner is
        // copied in full.
        const bool pointer = isQuestionName(record.owner, query.question);
        const std::size_t ownerSize = pointer ? 2 : record.owner.size();
        // Data longer than 0xFFFF cannot fit the length field, so it ends the section as a
        // truncation would.
        if (out.size() + ownerSize + fixedRecordFields + record.data.size() + optSize > limit ||
            record.data.size() > 0xFFFF) {
            truncated = true;
            break;
        }
        if (pointer)
            put16(out, static_cast<std::uint16_t>(0xC000 | headerSize));
        else
            out.insert(out.end(), record.owner.begin(), record.owner.end());
        put16(out, record.type);
        put16(out, classIn);
        put32(out, record.ttl);
        put16(out, static_cast<std::uint16_t>(record.data.size()));
        out.insert(out.end(), record.data.begin(), record.data.end());
        ++answers;
    }
    finishReply(out, query, answers, truncated);
    return out;
}

// Only the header goes out: all counts are zero and the question is not echoed.
std::vector<std::uint8_t> encodeHeaderReply(const Query &query, Rcode rcode)
{
    std::vector<std::uint8_t> out;
    putHeader(out, query, rcode);
    return out;
}

std::optional<std::vector<std::uint8_t>> encodeQuery(std::uint16_t id, std::string_view name, std::uint16_t type)
{
    std::vector<std::uint8_t> out;
    // Header, the name's labels and root, type and class, the OPT record: one allocation.
    out.reserve(headerSize + name.size() + 2 + 4 + 1 + fixedRecordFields);
    put16(out, id);
    // Only RD is set. The counts are one question, no answer or authority records, and one
    // additional record (the OPT).
    put16(out, flagRecursionDesired);
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    std::size_t encoded = 1;
    std::size_t start = 0;
    // "a.bc" is encoded as 1 'a' 2 'b' 'c' 0, with encoded reaching 6 before the root byte. A
    // leading or doubled dot gives an empty label and nullopt; a trailing dot ends the loop and is
    // accepted.
    while (start < name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string_view::npos)
            dot = name.size();
        const auto length = dot - start;
        encoded += 1 + length;
        if (length == 0 || length > maxLabel || encoded > maxEncodedName)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                   name.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    out.push_back(0);
    put16(out, type);
    put16(out, classIn);
    out.push_back(0); // OPT: the root name
    put16(out, typeOpt);
    put16(out, static_cast<std::uint16_t>(ednsUdpLimit));
    put32(out, 0);
    put16(out, 0);
    return out;
}

std::optional<Answer> parseAnswer(std::span<const std::uint8_t> packet, std::uint16_t id, std::string_view name,
                                  std::uint16_t type)
{
    // Packets longer than streamLimit are refused before any parsing.
    if (packet.size() < headerSize || packet.size() > streamLimit)
        return std::nullopt;
    const std::uint16_t flags = read16(packet, 2);
    // The reply must carry our id and the QR bit, and hold exactly one question.
    if (read16(packet, 0) != id || !(flags & flagResponse) || read16(packet, 4) != 1)
        return std::nullopt;
    // The question must be `name` as hostName() would give it.
    std::string_view rest = name;
    bool first = true;
    auto offset = readName(packet, headerSize, [&](std::string_view label) {
        if (!std::exchange(first, false)) {
            if (rest.empty() || rest.front() != '.')
                return false;
            rest.remove_prefix(1);
        }
        if (rest.size() < label.size())
            return false;
        for (std::size_t i = 0; i < label.size(); ++i) {
            const auto c = static_cast<unsigned char>(label[i]);
            if (!isHostNameByte(c) || static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != rest[i])
                return false;
        }
        rest.remove_prefix(label.size());
        return true;
    });
    // `first` still true means the question was the root name, which never equals a host name.
    if (!offset || first || !rest.empty() || *offset + 4 > packet.size())
        return std::nullopt;
    if (read16(packet, *offset) != type || read16(packet, *offset + 2) != classIn)
        return std::nullopt;
    Answer answer;
    answer.rcode = static_cast<Rcode>(flags & 0x0F);
    answer.truncated = (flags & flagTruncated) != 0;
    std::size_t position = *offset + 4;
    const std::size_t answers = read16(packet, 6);
    for (std::size_t i = 0; i < answers; ++i) {
        ResourceRecord record;
        auto after = expandName(packet, position, record.owner);
        if (!after || *after + fixedRecordFields > packet.size())
            return std::nullopt;
        const std::uint16_t recordType = read16(packet, *after);
        // The TTL is built from its two 16-bit halves at +4 and +6.
        const std::uint32_t ttl = std::uint32_t(read16(packet, *after + 4)) << 16 | read16(packet, *after + 6);
        const std::size_t dataLength = read16(packet, *after + 8);
        const std::size_t data = *after + fixedRecordFields;
        if (data + dataLength > packet.size())
            return std::nullopt;
        // The position advances before the class check, so records of another class are skipped
        // cleanly.
        position = data + dataLength;
        if (read16(packet, *after + 2) != classIn)
            continue;
        // A single record whose names cannot be expanded rejects the whole answer.
        auto expanded = expandData(packet, recordType, data, dataLength);
        if (!expanded)
            return std::nullopt;
        record.type = recordType;
        record.ttl = ttl;
        record.data = std::move(*expanded);
        answer.section.push_back(std::move(record));
        // Every IN record goes into `section`. Addresses are collected only for an A or AAAA
        // question, from records of that same type; a CNAME, for example, stays in the section
        // only.
        if (recordType != type || (type != typeA && type != typeAaaa))
            continue;
        if (type == typeA && dataLength == 4) {
            asio::ip::address_v4::bytes_type bytes;
            std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(data), 4, bytes.begin());
            answer.records.push_back({asio::ip::address_v4(bytes), ttl});
        } else if (type == typeAaaa && dataLength == 16) {
            asio::ip::address_v6::bytes_type bytes;
            std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(data), 16, bytes.begin());
            answer.records.push_back({asio::ip::address_v6(bytes), ttl});
        } else {
            return std::nullopt;
        }
    }
    return answer;
}

} // namespace tamsk::net::dns
