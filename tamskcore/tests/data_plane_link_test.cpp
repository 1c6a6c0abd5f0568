// The real TamskCore carrying traffic: its mixed port, its lines and groups, delay tests and counters,
// against small origin servers on the loopback address.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tamsk::testing {
namespace {

int listenLoopback(std::uint16_t port = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// A port nothing listens on (taken from the system, then released).
std::uint16_t unusedPort()
{
    const int fd = listenLoopback();
    const auto port = boundPort(fd);
    ::close(fd);
    return port;
}

// A socket connected to 127.0.0.1:port with a receive time-out, or -1.
int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Reads exactly `count` bytes; fewer when the peer closes or stays silent.
std::string readBytes(int fd, std::size_t count)
{
    std::string bytes;
    char chunk[4096];
    while (bytes.size() < count) {
        const auto got = ::recv(fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Reads up to the end of an HTTP head; empty when the peer closes first.
std::string readHead(int fd)
{
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
        head.push_back(c);
    return head;
}

// A loopback server answering each connection on its own thread: an echo, or a tiny HTTP origin.
class OriginServer
{
  public:
    enum class Kind { Echo, Http };

    explicit OriginServer(Kind kind) : kind_(kind), listener_(listenLoopback())
    {
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~OriginServer()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        for (auto &worker : workers_)
            worker.join();
    }
    std::uint16_t port() const { return boundPort(listener_); }

  private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || stopping_) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (kind_ == Kind::Http) {
            while (!readHead(fd).empty())
                sendAll(fd, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
        } else {
            char chunk[4096];
            for (;;) {
                const auto got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    break;
                sendAll(fd, std::string_view(chunk, static_cast<std::size_t>(got)));
            }
        }
        ::close(fd);
    }

    Kind kind_;
    int listener_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::vector<std::thread> workers_;
};

// An HTTP CONNECT tunnel through the proxy port to 127.0.0.1:target; -1 when the proxy refuses.
int connectTunnel(std::uint16_t proxyPort, std::uint16_t target)
{
    const int fd = connectLoopback(proxyPort);
    if (fd < 0)
        return -1;
    const auto authority = "127.0.0.1:" + std::to_string(target);
    sendAll(fd, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    const auto head = readHead(fd);
    if (head.rfind("HTTP/1.1 200", 0) != 0 && head.rfind("HTTP/1.0 200", 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A SOCKS5 (no authentication) connection through the proxy port to 127.0.0.1:target; -1 on refusal.
int socksTunnel(std::uint16_t proxyPort, std::uint16_t target)
{
    const int fd = connectLoopback(proxyPort);
    if (fd < 0)
        return -1;
    sendAll(fd, std::string("\x05\x01\x00", 3));
    if (readBytes(fd, 2) != std::string("\x05\x00", 2)) {
        ::close(fd);
        return -1;
    }
    std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    request.push_back(static_cast<char>(target >> 8));
    request.push_back(static_cast<char>(target & 0xff));
    sendAll(fd, request);
    const auto reply = readBytes(fd, 10);
    if (reply.size() != 10 || reply[1] != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `payload` through an open tunnel and returns what the echo sent back.
std::string echoThrough(int fd, const std::string &payload)
{
    sendAll(fd, payload);
    return readBytes(fd, payload.size());
}

class DataPlaneLink : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        mixedPort_ = unusedPort();
        deadPort_ = unusedPort();
        core_.init();
        writeFile(core_.home() / "config.yaml", "mixed-port: " + std::to_string(mixedPort_) +
                                                    "\n"
                                                    "log-level: info\n"
                                                    "proxies:\n"
                                                    "  - {name: dead, type: socks5, server: 127.0.0.1, port: " +
                                                    std::to_string(deadPort_) +
                                                    "}\n"
                                                    "proxy-groups:\n"
                                                    "  - {name: Main, type: select, proxies: [DIRECT, REJECT, dead]}\n"
                                                    "rules:\n"
                                                    "  - MATCH,Main\n");
        const auto params = Json{{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/"}}.dump();
        ASSERT_EQ(core_.textRequest("setupConfig", params), "");
        ASSERT_EQ(core_.request("startListener")["data"], true) << core_.standardError();
    }

    int delayOf(const std::string &name)
    {
        const auto url = "http://127.0.0.1:" + std::to_string(http_.port()) + "/generate_204";
        const auto reply = core_.textRequest("asyncTestDelay",
                                             Json{{"proxy-name", name}, {"timeout", 5000}, {"test-url", url}}.dump());
        return Json::parse(reply)["value"].get<int>();
    }

    Json traffic(std::string_view method, bool onlyProxied)
    {
        return Json::parse(core_.textRequest(method, onlyProxied));
    }

    OriginServer echo_{OriginServer::Kind::Echo};
    OriginServer http_{OriginServer::Kind::Http};
    CoreProcess core_;
    std::uint16_t mixedPort_ = 0;
    std::uint16_t deadPort_ = 0;
};

TEST_F(DataPlaneLink, HttpConnectAndSocksReachTheOriginIntact)
{
    const std::string payload = std::string("binary\0\x01\xff through the tunnel\r\n", 31) + std::string(100000, 'x');

    const int viaHttp = connectTunnel(mixedPort_, echo_.port());
    ASSERT_GE(viaHttp, 0);
    EXPECT_EQ(echoThrough(viaHttp, payload), payload);

    const int viaSocks = socksTunnel(mixedPort_, echo_.port());
    ASSERT_GE(viaSocks, 0);
    EXPECT_EQ(echoThrough(viaSocks, payload), payload);

    // The per-second rate shows the transfer within the sample that follows it.
    bool rateSeen = false;
    for (int i = 0; i < 50 && !rateSeen; ++i) {
        const auto rate = traffic("getTraffic", false);
        rateSeen = rate["up"].get<std::int64_t>() > 0 && rate["down"].get<std::int64_t>() > 0;
        if (!rateSeen)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(rateSeen);

    const auto total = traffic("getTotalTraffic", false);
    EXPECT_GE(total["up"].get<std::int64_t>(), 2 * static_cast<std::int64_t>(payload.size()));
    EXPECT_GE(total["down"].get<std::int64_t>(), 2 * static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(traffic("getTotalTraffic", true), (Json{{"up", 0}, {"down", 0}})) << "DIRECT is not proxied traffic";

    const auto request = core_.waitEvent("request");
    ASSERT_TRUE(request.has_value());
    const auto &record = (*request)["data"]["data"];
    EXPECT_TRUE(record.contains("id") && record.contains("metadata")) << record.dump();
    EXPECT_EQ(record["chains"].front(), "DIRECT") << record.dump();

    const auto listed = Json::parse(core_.textRequest("getConnections"));
    EXPECT_EQ(listed["connections"].size(), 2u) << listed.dump();
    EXPECT_EQ(core_.request("closeConnections")["code"], 0);
    EXPECT_EQ(readBytes(viaHttp, 1), "") << "closed by the core";
    ::close(viaHttp);
    ::close(viaSocks);

    EXPECT_EQ(core_.request("resetTraffic")["code"], 0);
    EXPECT_EQ(traffic("getTotalTraffic", false), (Json{{"up", 0}, {"down", 0}}));
}

TEST_F(DataPlaneLink, SelectingRejectRefusesTheNextConnection)
{
    ASSERT_EQ(core_.textRequest("changeProxy", Json{{"group-name", "Main"}, {"proxy-name", "REJECT"}}.dump()), "");
    EXPECT_EQ(connectTunnel(mixedPort_, echo_.port()), -1);
    EXPECT_EQ(socksTunnel(mixedPort_, echo_.port()), -1);

    ASSERT_EQ(core_.textRequest("changeProxy", Json{{"group-name", "Main"}, {"proxy-name", "DIRECT"}}.dump()), "");
    const int tunnel = connectTunnel(mixedPort_, echo_.port());
    ASSERT_GE(tunnel, 0);
    EXPECT_EQ(echoThrough(tunnel, "again"), "again");
    ::close(tunnel);
}

TEST_F(DataPlaneLink, DelayTestsThroughLinesAndGroups)
{
    EXPECT_GT(delayOf("DIRECT"), 0);
    EXPECT_GT(delayOf("Main"), 0) << "Main selects DIRECT first";
    EXPECT_EQ(delayOf("dead"), -1);
    EXPECT_EQ(delayOf("REJECT"), -1);
}

TEST_F(DataPlaneLink, StopListenerClosesThePort)
{
    EXPECT_EQ(core_.request("stopListener")["data"], true);
    EXPECT_EQ(connectLoopback(mixedPort_), -1);
    EXPECT_EQ(core_.request("startListener")["data"], true);
    const int tunnel = connectTunnel(mixedPort_, echo_.port());
    EXPECT_GE(tunnel, 0);
    ::close(tunnel);
}

TEST_F(DataPlaneLink, PortChangeMovesTheListener)
{
    const auto newPort = unusedPort();
    ASSERT_EQ(core_.textRequest("updateConfig", Json{{"mixed-port", newPort}}.dump()), "");
    EXPECT_EQ(connectLoopback(mixedPort_), -1);
    const int tunnel = connectTunnel(newPort, echo_.port());
    ASSERT_GE(tunnel, 0);
    EXPECT_EQ(echoThrough(tunnel, "moved"), "moved");
    ::close(tunnel);
}

} // namespace
} // namespace tamsk::testing
