/*
 * Writes and reads the SOCKS5 address form: a type byte, the address, then the port in big-endian
 * order. socksAddressSize tells a reader how many bytes one address needs, judged from what has
 * arrived so far. parseSocksAddress relies on it to wait for more input, refuse unknown types and
 * then build a Destination.
 */
#include "net/protocol/socks_address.h"

namespace tamsk::net {

void appendSocksAddress(std::vector<std::uint8_t> &out, const Destination &destination)
{
    if (destination.isDomain()) {
        // A domain longer than 255 bytes cannot be named in this form; callers refuse such hosts earlier.
        auto size = std::min<std::size_t>(destination.host.size(), 255);
        out.push_back(socks_atyp::domain);
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), destination.host.begin(), destination.host.begin() + static_cast<std::ptrdiff_t>(size));
    } else if (destination.ip.is_v4()) {
        out.push_back(socks_atyp::ipv4);
        auto bytes = destination.ip.to_v4().to_bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    } else {
        out.push_back(socks_atyp::ipv6);
        auto bytes = destination.ip.to_v6().to_bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Unlike the vmess and vless form, the port comes after the address here.
    out.push_back(static_cast<std::uint8_t>(destination.port >> 8));
    out.push_back(static_cast<std::uint8_t>(destination.port & 0xff));
}

std::size_t socksAddressSize(std::span<const std::uint8_t> bytes)
{
    // With nothing yet, one byte (the type) is needed before anything else can be known.
    if (bytes.empty())
        return 1;
    switch (bytes[0]) {
    case socks_atyp::ipv4:
        return 1 + 4 + 2;
    case socks_atyp::ipv6:
        return 1 + 16 + 2;
    case socks_atyp::domain:
        // A domain needs its length byte first, then type, length, name and port: an 11-byte name
        // takes 2 + 11 + 2 = 15 bytes.
        return bytes.size() < 2 ? 2 : 2 + std::size_t(bytes[1]) + 2;
    default:
        // Zero marks an unknown type and cannot be mistaken for any real size.
        return 0;
    }
}

SocksAddressParse parseSocksAddress(std::span<const std::uint8_t> bytes)
{
    SocksAddressParse result;
    // Empty input stays incomplete rather than bad.
    if (bytes.empty())
        return result;
    auto need = socksAddressSize(bytes);
    if (need == 0) {
        result.status = SocksAddressParse::Status::badType;
        return result;
    }
    // Still incomplete, so the caller retries later with more bytes from the same start.
    if (bytes.size() < need)
        return result;
    // For every type, the port is the last two of the needed bytes.
    auto port = static_cast<std::uint16_t>((bytes[need - 2] << 8) | bytes[need - 1]);
    switch (bytes[0]) {
    case socks_atyp::ipv4: {
        asio::ip::address_v4::bytes_type raw;
        std::copy_n(bytes.begin() + 1, 4, raw.begin());
        result.destination = Destination::fromAddress(asio::ip::address_v4(raw), port);
        break;
    }
    case socks_atyp::ipv6: {
        asio::ip::address_v6::bytes_type raw;
        std::copy_n(bytes.begin() + 1, 16, raw.begin());
        result.destination = Destination::fromAddress(asio::ip::address_v6(raw), port);
        break;
    }
    // Only the domain type reaches here, since socksAddressSize returned 0 for every other type.
    default: {
        std::string_view name(reinterpret_cast<const char *>(bytes.data() + 2), bytes[1]);
        // A zero-length name, or one holding a NUL byte, is refused as badDomain.
        if (name.empty() || name.find('\0') != std::string_view::npos) {
            result.status = SocksAddressParse::Status::badDomain;
            return result;
        }
        result.destination = Destination::fromHost(name, port);
        break;
    }
    }
    result.status = SocksAddressParse::Status::complete;
    // size is set only on success, so callers consume exactly this many bytes.
    result.size = need;
    return result;
}

} // namespace tamsk::net
