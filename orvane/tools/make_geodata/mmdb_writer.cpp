/*
 * Builds a MaxMind DB file in memory. insert parses each network into 16 address bytes and a
 * prefix length, stores its value in m_data, and walks or grows a binary tree (one bit per level)
 * until it places a data record at the prefix's last bit. serialize works on a copy of the tree
 * and adds an alias for the IPv4-mapped range. It encodes each value into the data section and
 * notes its offset, then writes every node's two records as 24-bit numbers, the zero separator,
 * the data, and the metadata after the marker. encodeMmdbValue writes every value as a control
 * byte (type and size) followed by its payload.
 */
#include "mmdb_writer.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace geodata {

namespace {

// Data-section type numbers; those above 7 are written as "extended" types.
enum MmdbType : int
{
    utf8String = 2,
    uint16Type = 5,
    uint32Type = 6,
    mapType = 7,
    uint64Type = 9,
    arrayType = 11,
    booleanType = 14,
};

constexpr int recordBits = 24;
constexpr std::size_t dataSectionSeparator = 16;
constexpr std::string_view metadataMarker{"\xAB\xCD\xEFMaxMind.com", 14};

// Sizes below 29 fit in the control byte; larger ones set the field to 29, 30 or 31 and add 1, 2
// or 3 bytes holding the size minus that band's base. For example, size 40 gives field 29 plus
// byte 11, and size 300 gives field 30 plus bytes 0x00 0x0F.
void appendControl(std::string &out, int type, std::size_t size)
{
    std::string sizeBytes;
    int sizeField = 0;
    if (size < 29) {
        sizeField = int(size);
    } else if (size < 29 + 256) {
        sizeField = 29;
        sizeBytes.push_back(char(size - 29));
    } else if (size < 285 + 65536) {
        sizeField = 30;
        const std::size_t rest = size - 285;
        sizeBytes = {char(rest >> 8), char(rest & 0xFF)};
    } else {
        sizeField = 31;
        const std::size_t rest = size - 65821;
        sizeBytes = {char(rest >> 16), char((rest >> 8) & 0xFF), char(rest & 0xFF)};
    }
    // Types above 7 leave the control byte's top three bits at zero and add a byte holding type
    // minus 7, so uint64 writes 2 and boolean writes 7.
    if (type <= 7) {
        out.push_back(char((type << 5) | sizeField));
    } else {
        out.push_back(char(sizeField));
        out.push_back(char(type - 7));
    }
    out += sizeBytes;
}

// Unsigned integers are stored big-endian without leading zero bytes (0 takes no bytes at all).
void appendUnsigned(std::string &out, int type, std::uint64_t value)
{
    std::string bytes;
    // Prepending each low byte builds big-endian order: 0x1234 yields 0x12 0x34 with size 2 in the
    // control byte.
    for (; value != 0; value >>= 8)
        bytes.insert(bytes.begin(), char(value & 0xFF));
    appendControl(out, type, bytes.size());
    out += bytes;
}

int bitAt(const Ip6 &address, int index)
{
    // Bit 0 is the most significant bit of byte 0; index 10 reads byte 1 shifted right by 5.
    return (address[std::size_t(index / 8)] >> (7 - index % 8)) & 1;
}

void appendRecord(std::string &out, std::uint32_t value)
{
    // Every record, whether a node index or a data pointer, must stay below 2^24 = 16777216.
    if (value >= (1u << recordBits))
        throw std::length_error("the search tree is too large for 24-bit records");
    out.push_back(char(value >> 16));
    out.push_back(char((value >> 8) & 0xFF));
    out.push_back(char(value & 0xFF));
}

} // namespace

std::pair<Ip6, int> parseNetwork(const std::string &network)
{
    const auto slash = network.find('/');
    if (slash == std::string::npos)
        throw std::invalid_argument("network without prefix length: " + network);
    const std::string address = network.substr(0, slash);
    const int length = std::stoi(network.substr(slash + 1));
    Ip6 bytes{};
    if (address.find(':') == std::string::npos) {
        in_addr v4{};
        if (inet_pton(AF_INET, address.c_str(), &v4) != 1 || length < 0 || length > 32)
            throw std::invalid_argument("bad IPv4 network: " + network);
        const auto *raw = reinterpret_cast<const std::uint8_t *>(&v4.s_addr);
        std::copy(raw, raw + 4, bytes.begin() + 12);
        return {bytes, length + 96};
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1 || length < 0 || length > 128)
        throw std::invalid_argument("bad IPv6 network: " + network);
    std::copy(v6.s6_addr, v6.s6_addr + 16, bytes.begin());
    return {bytes, length};
}

void encodeMmdbValue(std::string &out, const MmdbValue &value)
{
    std::visit(
        [&out](const auto &held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                appendControl(out, utf8String, held.size());
                out += held;
            } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                appendUnsigned(out, uint16Type, held);
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                appendUnsigned(out, uint32Type, held);
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                appendUnsigned(out, uint64Type, held);
            } else if constexpr (std::is_same_v<T, bool>) {
                // A boolean keeps its value in the size field and has no payload bytes.
                appendControl(out, booleanType, held ? 1 : 0);
            } else if constexpr (std::is_same_v<T, MmdbValue::Map>) {
                appendControl(out, mapType, held.size());
                // Keys are encoded as UTF-8 strings, and entries keep the vector's order.
                for (const auto &[key, entry] : held) {
                    encodeMmdbValue(out, MmdbValue{key});
                    encodeMmdbValue(out, entry);
                }
            } else {
                appendControl(out, arrayType, held.size());
                for (const auto &element : held)
                    encodeMmdbValue(out, element);
            }
        },
        value.value);
}

MmdbWriter::MmdbWriter(std::string databaseType, std::string description, std::uint64_t buildEpoch)
    : m_databaseType(std::move(databaseType)), m_description(std::move(description)), m_buildEpoch(buildEpoch)
{
}

void MmdbWriter::insert(const std::string &network, MmdbValue data)
{
    const auto [address, length] = parseNetwork(network);
    m_data.push_back(std::move(data));
    // The data index is the value's position in m_data, which serialize maps to a byte offset.
    insertRecord(address, length, Record{Record::Kind::data, std::uint32_t(m_data.size() - 1)});
}

void MmdbWriter::insertRecord(const Ip6 &address, int prefixLength, Record record)
{
    // Prefix 0 would put data on the root itself, and no record points to the root.
    if (prefixLength < 1)
        throw std::invalid_argument("a network must have a prefix of at least one bit");
    std::uint32_t node = 0;
    // Only the first prefixLength - 1 bits pass through nodes; the last bit picks the record to
    // set. An IPv4 /8 walks 103 levels.
    for (int depth = 0; depth < prefixLength - 1; ++depth) {
        Record &child = m_nodes[node].children[std::size_t(bitAt(address, depth))];
        // A data record on the path means a shorter network inserted earlier already covers this
        // one.
        if (child.kind == Record::Kind::data)
            throw std::invalid_argument("overlapping networks");
        if (child.kind == Record::Kind::empty) {
            m_nodes.push_back(Node{});
            // `child` may dangle after the push_back: index again.
            m_nodes[node].children[std::size_t(bitAt(address, depth))] =
                Record{Record::Kind::node, std::uint32_t(m_nodes.size() - 1)};
        }
        node = m_nodes[node].children[std::size_t(bitAt(address, depth))].index;
    }
    Record &leaf = m_nodes[node].children[std::size_t(bitAt(address, prefixLength - 1))];
    // A taken leaf means the same network again, or a longer one already inserted beneath it.
    if (leaf.kind != Record::Kind::empty)
        throw std::invalid_argument("overlapping networks");
    leaf = record;
}

std::uint32_t MmdbWriter::nodeAt(const Ip6 &address, int depth) const
{
    std::uint32_t node = 0;
    for (int level = 0; level < depth; ++level) {
        const Record &child = m_nodes[node].children[std::size_t(bitAt(address, level))];
        if (child.kind != Record::Kind::node)
            throw std::logic_error("no node on that path");
        node = child.index;
    }
    return node;
}

std::string MmdbWriter::serialize() const
{
    // IPv4-mapped addresses (::ffff:a.b.c.d) lead to the same subtree as ::a.b.c.d.
    MmdbWriter tree = *this;
    const Ip6 zero{};
    // This throws std::logic_error unless some inserted network lies within ::/96, so the writer
    // needs at least one IPv4 network.
    const std::uint32_t ipv4Root = tree.nodeAt(zero, 96);
    Ip6 mapped{};
    mapped[10] = 0xFF;
    mapped[11] = 0xFF;
    // Prefix 96 sets the record at bit 95 on the path to ::ffff:0:0, pointing it at the existing
    // IPv4 subtree rather than copying it.
    tree.insertRecord(mapped, 96, Record{Record::Kind::node, ipv4Root});

    std::string data;
    std::vector<std::uint32_t> offsets;
    for (const auto &value : tree.m_data) {
        // Offsets count from the start of the data section, not from the start of the file.
        offsets.push_back(std::uint32_t(data.size()));
        encodeMmdbValue(data, value);
    }

    const auto nodeCount = std::uint32_t(tree.m_nodes.size());
    std::string out;
    for (const auto &node : tree.m_nodes) {
        for (const auto &record : node.children) {
            switch (record.kind) {
            case Record::Kind::empty:
                // A record equal to the node count marks "no data" for that branch.
                appendRecord(out, nodeCount);
                break;
            case Record::Kind::node:
                appendRecord(out, record.index);
                break;
            case Record::Kind::data:
                // Data pointers skip past the node indices and the separator. For example, 200
                // nodes and offset 30 give 200 + 16 + 30 = 246.
                appendRecord(out, nodeCount + std::uint32_t(dataSectionSeparator) + offsets[record.index]);
                break;
            }
        }
    }
    // The 16 zero bytes end the tree and start the data section that pointers count from.
    out.append(dataSectionSeparator, '\0');
    out += data;
    out += metadataMarker;

    // Widths follow the variant types: node_count is uint32, build_epoch uint64, and the version
    // fields uint16.
    const MmdbValue metadata{MmdbValue::Map{
        {"binary_format_major_version", MmdbValue{std::uint16_t(2)}},
        {"binary_format_minor_version", MmdbValue{std::uint16_t(0)}},
        {"build_epoch", MmdbValue{m_buildEpoch}},
        {"database_type", MmdbValue{m_databaseType}},
        {"description", MmdbValue{MmdbValue::Map{{"en", MmdbValue{m_description}}}}},
        {"ip_version", MmdbValue{std::uint16_t(6)}},
        {"languages", MmdbValue{MmdbValue::Array{MmdbValue{std::string("en")}}}},
        {"node_count", MmdbValue{nodeCount}},
        {"record_size", MmdbValue{std::uint16_t(recordBits)}},
    }};
    encodeMmdbValue(out, metadata);
    return out;
}

} // namespace geodata
