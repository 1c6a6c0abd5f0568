#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamsk::net::fixtures {

// Fetches from the origin through the mixed port in each TCP form a client can use (absolute-form HTTP,
// HTTP CONNECT, SOCKS5 by address and by name) and checks every byte. `originHost` names the origin as the
// proxy should see it (a hosts entry or 127.0.0.1).
void expectTcpFormsCarry(std::uint16_t proxyPort, const std::string &originHost, std::uint16_t originPort);
// Sends datagrams through a SOCKS5 UDP association to a UDP echo server and expects them back.
void expectUdpCarried(std::uint16_t proxyPort, std::uint16_t udpEchoPort);
// The same with a datagram of each of `sizes` bytes (varied bytes), each expected back whole.
void expectDatagramSizesCarried(std::uint16_t proxyPort, std::uint16_t udpEchoPort,
                                const std::vector<std::size_t> &sizes);

} // namespace tamsk::net::fixtures
