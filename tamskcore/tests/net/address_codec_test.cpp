/*
 * Checks the SOCKS address codec and Destination parsing. Each address type must survive
 * appendSocksAddress then parseSocksAddress, and the parse must consume exactly the bytes written.
 * Truncated or malformed bytes get distinct statuses, and socksAddressSize must predict a full
 * length from the leading bytes. Host:port text is split, validated and normalized.
 */
#include "net/io/destination.h"
#include "net/protocol/socks_address.h"

#include <gtest/gtest.h>

using namespace tamsk::net;

TEST(SocksAddress, RoundTripsEveryAddressType)
{
    for (const auto &destination :
         {Destination::fromHost("10.1.2.3", 80), Destination::fromHost("2001:db8::1", 443),
          Destination::fromHost("[2001:db8::2]", 8443), Destination::fromHost("Example.COM.", 53)}) {
        std::vector<std::uint8_t> bytes;
        appendSocksAddress(bytes, destination);
        auto parsed = parseSocksAddress(bytes);
        ASSERT_EQ(parsed.status, SocksAddressParse::Status::complete) << destination.toString();
        EXPECT_EQ(parsed.size, bytes.size());
        EXPECT_EQ(parsed.destination, destination);
    }
    // fromHost lowercases a domain and drops its trailing dot, so the round trip above compares
    // equal to the normalized form.
    EXPECT_EQ(Destination::fromHost("Example.COM.", 53).host, "example.com");
}

TEST(SocksAddress, ReportsIncompleteAndBadInput)
{
    // The domain type declares a 5-byte name, but only two name bytes and no port follow, so more
    // input is needed.
    std::vector<std::uint8_t> domain{0x03, 5, 'a', 'b'};
    EXPECT_EQ(parseSocksAddress(domain).status, SocksAddressParse::Status::incomplete);
    // Type 0x05 is none of the SOCKS address types 1, 3 or 4.
    EXPECT_EQ(parseSocksAddress(std::vector<std::uint8_t>{0x05, 1, 2, 3}).status, SocksAddressParse::Status::badType);
    // A domain of declared length zero is refused as a domain error, not reported as incomplete.
    EXPECT_EQ(parseSocksAddress(std::vector<std::uint8_t>{0x03, 0, 0, 80}).status,
              SocksAddressParse::Status::badDomain);
    // Sizes follow from the type byte: IPv4 is 1+4+2 = 7, IPv6 is 1+16+2 = 19, and a 10-byte
    // domain is 1+1+10+2 = 14. An unknown type gives 0.
    EXPECT_EQ(socksAddressSize(std::vector<std::uint8_t>{0x01}), 7u);
    EXPECT_EQ(socksAddressSize(std::vector<std::uint8_t>{0x04}), 19u);
    EXPECT_EQ(socksAddressSize(std::vector<std::uint8_t>{0x03, 10}), 14u);
    EXPECT_EQ(socksAddressSize(std::vector<std::uint8_t>{0x09}), 0u);
}

TEST(Destination, ParsesHostAndPort)
{
    struct Case
    {
        std::string text;
        bool valid;
        std::string host;
        std::uint16_t port;
    };
    // The rejected cases are: no port, an empty port, a port above 65535, a bare IPv6 address with
    // a port, an empty host, and a bracket not followed by a colon.
    for (const auto &c : std::vector<Case>{{"example.com:443", true, "example.com", 443},
                                           {"127.0.0.1:80", true, "127.0.0.1", 80},
                                           {"[::1]:8080", true, "::1", 8080},
                                           {"example.com", false, "", 0},
                                           {"example.com:", false, "", 0},
                                           {"example.com:70000", false, "", 0},
                                           {"::1:80", false, "", 0},
                                           {":80", false, "", 0},
                                           {"[::1]80", false, "", 0}}) {
        auto parsed = Destination::parseHostPort(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed && c.valid) {
            EXPECT_EQ(parsed->hostText(), c.host) << c.text;
            EXPECT_EQ(parsed->port, c.port) << c.text;
        }
    }
    // An IPv4-mapped IPv6 address is stored as plain IPv4, and toString brackets IPv6 so the port
    // stays separable.
    EXPECT_EQ(Destination::fromHost("::ffff:10.0.0.1", 1).ip.to_string(), "10.0.0.1");
    EXPECT_EQ(Destination::fromHost("::1", 80).toString(), "[::1]:80");
}
