/*
 * Appends each field straight to m_bytes as it is added: a tag varint (field number shifted left
 * 3, ORed with the wire type) followed by a varint, or by a length varint and raw bytes. A nested
 * message is written as a bytes field holding its finished encoding.
 */
#include "protobuf_writer.h"

namespace geodata {

namespace {
constexpr int varintWireType = 0;
constexpr int lengthDelimitedWireType = 2;
} // namespace

ProtoMessage &ProtoMessage::addVarint(int field, std::uint64_t value)
{
    appendTag(field, varintWireType);
    appendVarint(value);
    return *this;
}

ProtoMessage &ProtoMessage::addBytes(int field, const std::string &bytes)
{
    appendTag(field, lengthDelimitedWireType);
    appendVarint(bytes.size());
    m_bytes += bytes;
    return *this;
}

ProtoMessage &ProtoMessage::addMessage(int field, const ProtoMessage &message)
{
    return addBytes(field, message.bytes());
}

void ProtoMessage::appendTag(int field, int wireType)
{
    // Field 2 with wire type 2 gives tag 0x12.
    appendVarint((std::uint64_t(field) << 3) | std::uint64_t(wireType));
}

void ProtoMessage::appendVarint(std::uint64_t value)
{
    // Seven bits go out per byte, low group first, with the high bit set on every byte but the
    // last: 300 becomes 0xAC 0x02.
    while (value >= 0x80) {
        m_bytes.push_back(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    m_bytes.push_back(char(value));
}

} // namespace geodata
