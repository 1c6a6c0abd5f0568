#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace geodata {

// A value of a MaxMind DB data section: text, unsigned integers of the three widths, boolean, map or array.
struct MmdbValue
{
    using Map = std::vector<std::pair<std::string, MmdbValue>>;
    using Array = std::vector<MmdbValue>;

    std::variant<std::string, std::uint16_t, std::uint32_t, std::uint64_t, bool, Map, Array> value;
};

// An IPv6 address as 16 bytes, most significant first; IPv4 networks live at ::a.b.c.d.
using Ip6 = std::array<std::uint8_t, 16>;

// Parses "a.b.c.d/len" (stored at ::a.b.c.d, prefix len + 96) or an IPv6 "x:y::/len". Throws on bad input.
std::pair<Ip6, int> parseNetwork(const std::string &network);

// Writes a MaxMind DB file (format 2.0): an IPv6 search tree with 24-bit records, the data section and the
// metadata. IPv4 networks are reachable both at ::/96 and, through an alias, at ::ffff:0:0/96.
class MmdbWriter
{
public:
    MmdbWriter(std::string databaseType, std::string description, std::uint64_t buildEpoch);

    // Adds a network with its data. Networks must not overlap.
    void insert(const std::string &network, MmdbValue data);

    std::string serialize() const;

private:
    struct Record
    {
        enum class Kind
        {
            empty,
            node,
            data
        };
        Kind kind = Kind::empty;
        std::uint32_t index = 0;
    };
    struct Node
    {
        std::array<Record, 2> children;
    };

    void insertRecord(const Ip6 &address, int prefixLength, Record record);
    std::uint32_t nodeAt(const Ip6 &address, int depth) const;

    std::string m_databaseType;
    std::string m_description;
    std::uint64_t m_buildEpoch;
    std::vector<Node> m_nodes{Node{}};
    std::vector<MmdbValue> m_data;
};

// Encodes one value in the data-section format (exposed for the metadata and for tests).
void encodeMmdbValue(std::string &out, const MmdbValue &value);

} // namespace geodata
