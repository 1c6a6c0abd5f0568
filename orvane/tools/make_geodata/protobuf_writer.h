#pragma once

#include <cstdint>
#include <string>

namespace geodata {

// Builds one protocol-buffers message in wire format, field by field, in the order the fields are added.
class ProtoMessage
{
public:
    ProtoMessage &addVarint(int field, std::uint64_t value);
    ProtoMessage &addBytes(int field, const std::string &bytes);
    ProtoMessage &addMessage(int field, const ProtoMessage &message);

    const std::string &bytes() const
    {
        return m_bytes;
    }

private:
    void appendTag(int field, int wireType);
    void appendVarint(std::uint64_t value);

    std::string m_bytes;
};

} // namespace geodata
