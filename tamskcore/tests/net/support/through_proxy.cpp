/*
 * Test helpers that push traffic through a running proxy port and check that it arrives byte for
 * byte. The TCP check runs curl four ways against an HTTP origin's /bytes, /chunked and /echo
 * paths. The UDP checks open one SOCKS5 association per call and wait for each datagram's echo
 * before sending the next. Failures are reported with the form's label, and the other forms still
 * run.
 */
#include "support/through_proxy.h"

#include "support/proxy_clients.h"

#include <gtest/gtest.h>

namespace tamsk::net::fixtures {

void expectTcpFormsCarry(std::uint16_t proxyPort, const std::string &originHost, std::uint16_t originPort)
{
    auto proxy = "127.0.0.1:" + std::to_string(proxyPort);
    auto base = "http://" + originHost + ":" + std::to_string(originPort);
    // The origin is expected to answer /bytes/N and /chunked/N with N 'x' bytes, which is what
    // `expected` holds (262144 of them).
    constexpr std::size_t size = 256 * 1024;
    auto expected = std::string(size, 'x');

    auto absolute = runCurl({"-x", "http://" + proxy, base + "/bytes/" + std::to_string(size)});
    EXPECT_EQ(absolute.exitCode, 0) << "absolute-form: " << absolute.errors;
    EXPECT_TRUE(absolute.output == expected) << "absolute-form: " << absolute.output.size() << " bytes";

    // With "-p", curl opens a CONNECT tunnel instead of sending an absolute-form request, and the
    // chunked path also puts a chunked body through that tunnel.
    auto tunnel = runCurl({"-p", "-x", "http://" + proxy, base + "/chunked/" + std::to_string(size)});
    EXPECT_EQ(tunnel.exitCode, 0) << "CONNECT: " << tunnel.errors;
    EXPECT_TRUE(tunnel.output == expected) << "CONNECT: " << tunnel.output.size() << " bytes";

    // This form sends the origin's name for the proxy to resolve, while the upload below uses
    // plain "--socks5", where curl resolves the name and sends an address.
    auto socks = runCurl({"--socks5-hostname", proxy, base + "/bytes/" + std::to_string(size)});
    EXPECT_EQ(socks.exitCode, 0) << "SOCKS5: " << socks.errors;
    EXPECT_TRUE(socks.output == expected) << "SOCKS5: " << socks.output.size() << " bytes";

    std::string body(70000, 'p');
    auto post =
        runCurl({"--socks5", proxy, "--data-binary", body, "http://127.0.0.1:" + std::to_string(originPort) + "/echo"});
    EXPECT_EQ(post.exitCode, 0) << "SOCKS5 upload: " << post.errors;
    EXPECT_TRUE(post.output == body) << "SOCKS5 upload: " << post.output.size() << " bytes";
}

void expectUdpCarried(std::uint16_t proxyPort, std::uint16_t udpEchoPort)
{
    Socks5UdpClient client(proxyPort);
    // An ASSERT failure inside a helper returns only from the helper, not from the calling test.
    ASSERT_TRUE(client.associated());
    for (int i = 0; i < 3; ++i) {
        // Payload sizes grow by 500 bytes each round, so datagram 2 carries 1000 extra bytes.
        std::string payload = "udp payload " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 500, 'u');
        client.send("127.0.0.1", udpEchoPort, payload);
        auto answer = client.receive();
        ASSERT_TRUE(answer) << "datagram " << i << " came back";
        EXPECT_EQ(answer->first, payload);
        EXPECT_EQ(answer->second, "127.0.0.1:" + std::to_string(udpEchoPort));
    }
}

void expectDatagramSizesCarried(std::uint16_t proxyPort, std::uint16_t udpEchoPort,
                                const std::vector<std::size_t> &sizes)
{
    Socks5UdpClient client(proxyPort);
    ASSERT_TRUE(client.associated());
    for (const auto size : sizes) {
        std::string payload(size, '\0');
        // Byte i is i*7+size cut to a char, so every size gets its own pattern; for example, size
        // 3 gives the bytes 3, 10, 17.
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = static_cast<char>(i * 7 + size);
        client.send("127.0.0.1", udpEchoPort, payload);
        auto answer = client.receive();
        ASSERT_TRUE(answer) << size << " bytes came back";
        EXPECT_EQ(answer->first.size(), size);
        EXPECT_TRUE(answer->first == payload) << size << " bytes came back intact";
    }
}

} // namespace tamsk::net::fixtures
