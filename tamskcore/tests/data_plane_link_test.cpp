// The real TamskCore carrying traffic: its mixed port, its lines and groups, delay tests and counters,
// against small origin servers on the loopback address.
#include "core_fixture.h"
#include "http_fixture.h"
#include "test_ports/closing_connection.h"
#include "test_ports/free_loopback_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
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

// The path of an HTTP request head's target, in origin or absolute form.
std::string requestPath(const std::string &head)
{
    const auto start = head.find(' ') + 1;
    auto target = head.substr(start, head.find(' ', start) - start);
    if (const auto scheme = target.find("://"); scheme != std::string::npos)
        target = target.substr(std::min(target.find('/', scheme + 3), target.size()));
    return target;
}

// A loopback server answering each connection on its own thread: an echo, or a tiny HTTP origin that counts
// the requests for each path.
class OriginServer final : public ThreadedLoopbackServer
{
public:
    enum class Kind
    {
        Echo,
        Http
    };

    explicit OriginServer(Kind kind) : kind_(kind)
    {
        start();
    }
    ~OriginServer() override
    {
        stop();
    }
    int requestsFor(const std::string &path)
    {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }

private:
    void serve(int fd) override
    {
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (kind_ == Kind::Http) {
            for (auto head = readHead(fd); !head.empty(); head = readHead(fd)) {
                {
                    std::lock_guard lock(mutex_);
                    ++requests_[requestPath(head)];
                }
                sendAll(fd, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
            }
        } else {
            char chunk[4096];
            for (;;) {
                const auto got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    break;
                sendAll(fd, std::string_view(chunk, static_cast<std::size_t>(got)));
            }
        }
    }

    Kind kind_;
    std::mutex mutex_;
    std::map<std::string, int> requests_;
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
        mixedPort_ = test_ports::freeLoopbackPort();
        deadPort_ = test_ports::freeLoopbackPort();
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
    core_.request("startLog"); // connection records go out only while the event stream is on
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

// A connection made while the application has its event stream off writes no "request" event; one made while it is on
// does. Records go out in the order the connections opened, so a record of an unwatched connection would come first.
TEST_F(DataPlaneLink, ConnectionEventsGoOutOnlyWhileTheEventStreamIsOn)
{
    std::vector<int> tunnels;
    const auto openTunnel = [&](const std::string &payload) {
        tunnels.push_back(socksTunnel(mixedPort_, echo_.port()));
        EXPECT_EQ(echoThrough(tunnels.back(), payload), payload);
    };
    std::vector<Json> unwatchedIds;
    const auto openUnwatched = [&](const std::string &payload) {
        openTunnel(payload);
        const auto listed = Json::parse(core_.textRequest("getConnections"));
        for (const auto &connection : listed["connections"])
            unwatchedIds.push_back(connection["id"]);
    };
    const auto expectOnlyTheWatchedOne = [&] {
        const auto request = core_.waitEvent("request");
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(std::count(unwatchedIds.begin(), unwatchedIds.end(), (*request)["data"]["data"]["id"]), 0)
            << request->dump();
    };

    openUnwatched("before startLog");
    core_.request("startLog");
    openTunnel("watched");
    expectOnlyTheWatchedOne();

    core_.request("stopLog");
    openUnwatched("after stopLog");
    core_.request("startLog");
    openTunnel("watched again");
    expectOnlyTheWatchedOne();

    for (const int fd : tunnels)
        ::close(fd);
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
    const auto newPort = test_ports::freeLoopbackPort();
    ASSERT_EQ(core_.textRequest("updateConfig", Json{{"mixed-port", newPort}}.dump()), "");
    EXPECT_EQ(connectLoopback(mixedPort_), -1);
    const int tunnel = connectTunnel(newPort, echo_.port());
    ASSERT_GE(tunnel, 0);
    EXPECT_EQ(echoThrough(tunnel, "moved"), "moved");
    ::close(tunnel);
}

// A port held only by another program's closing connections, without address reuse, is refused to everyone until
// they are gone: the move waits for it in the background. The log says so at once (the controller's answer too,
// which moves the wait to its own port; the link's reply is that of a success, the settings being applied), the
// link and the controller answer throughout, the old port serves, and the move ends on its own with a log line once
// the connections are gone.
TEST_F(DataPlaneLink, APortHeldByClosingConnectionsIsAwaitedWhileTheLinkAndControllerAnswer)
{
    using namespace std::chrono_literals;
    using test_ports::ClosingConnection;
    const auto controllerPort = test_ports::freeLoopbackPort();
    ASSERT_EQ(core_.textRequest("updateConfig",
                                Json{{"external-controller", "127.0.0.1:" + std::to_string(controllerPort)}}.dump()),
              "");
    core_.request("startLog");
    ClosingConnection heldPort(ClosingConnection::Holder::server, false);
    ClosingConnection heldPatched(ClosingConnection::Holder::server, false);
    const auto port = heldPort.port();
    const auto patched = heldPatched.port();
    ASSERT_NE(port, 0);
    ASSERT_NE(patched, 0);
    // What the log says, the first line containing `part` within `timeout`; the lines before it go to `passed`.
    std::vector<std::string> passed;
    const auto logLine = [&](const std::string &part, std::chrono::milliseconds timeout) -> std::optional<Json> {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const auto event = core_.waitEvent("log", std::max(left, 1ms));
            if (!event)
                continue;
            if (contains((*event)["data"]["data"].value("Payload", ""), part))
                return (*event)["data"]["data"];
            passed.push_back((*event)["data"]["data"].value("Payload", ""));
        }
        return std::nullopt;
    };

    // The ports stay held until this test lets them go, so whatever answers below answers while the wait runs:
    // the deadlines only tell an answer from none, and are sized for a loaded machine.
    // The settings are applied (the port follows by itself): the reply is that of success, the wait is a warning.
    EXPECT_EQ(core_.request("updateConfig", Json{{"mixed-port", port}}.dump())["data"], "");
    const auto warning = logLine("mixed-port " + std::to_string(port), 30s);
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ((*warning)["LogLevel"], "warning");
    const std::string said = (*warning).value("Payload", "");
    EXPECT_TRUE(contains(said, "closing connections") && contains(said, std::to_string(mixedPort_) + " serves"))
        << said;

    EXPECT_EQ(core_.request("getIsInit")["data"], true);
    EXPECT_EQ(Json::parse(core_.request("getTraffic", false)["data"].get<std::string>())["up"], 0);
    RawClient controller(controllerPort);
    ASSERT_TRUE(controller.connected());
    controller.send("GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(contains(controller.readAll(30000), "HTTP/1.1 200"));
    const int tunnel = connectTunnel(mixedPort_, echo_.port());
    ASSERT_GE(tunnel, 0) << "the old port serves meanwhile";
    EXPECT_EQ(echoThrough(tunnel, "old"), "old");
    ::close(tunnel);

    const auto body = Json{{"mixed-port", patched}}.dump();
    RawClient patch(controllerPort);
    ASSERT_TRUE(patch.connected());
    patch.send("PATCH /configs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto patchAnswer = patch.readAll(30000);
    EXPECT_TRUE(contains(patchAnswer, "HTTP/1.1 202") && contains(patchAnswer, "mixed-port " + std::to_string(patched)))
        << patchAnswer;

    // The wait the controller called off would take its port at its next look (every half second), and would say
    // so in the log; only a pause that long shows that it does not.
    heldPort.release();
    std::this_thread::sleep_for(600ms);
    heldPatched.release();
    const auto moved = logLine("mixed-port " + std::to_string(patched) + ": listening now", 75s);
    ASSERT_TRUE(moved.has_value()) << core_.standardError();
    EXPECT_EQ((*moved)["LogLevel"], "info");
    const int again = connectTunnel(patched, echo_.port());
    ASSERT_GE(again, 0);
    EXPECT_EQ(echoThrough(again, "new"), "new");
    ::close(again);
    EXPECT_EQ(connectLoopback(mixedPort_), -1);
    EXPECT_EQ(connectLoopback(port), -1) << "the wait the controller called off takes nothing";
    for (const auto &line : passed)
        EXPECT_FALSE(contains(line, "mixed-port " + std::to_string(port) + ":")) << line;
}

// A core started where an earlier one served finds the port held only by the earlier core's closing
// connections (the earlier core closed them first, so they linger in TIME_WAIT), and takes it at once.
TEST_F(DataPlaneLink, ACoreTakesBackAPortThatOnlyClosingConnectionsHold)
{
    const int tunnel = connectTunnel(mixedPort_, echo_.port());
    ASSERT_GE(tunnel, 0);
    EXPECT_EQ(core_.request("closeConnections")["code"], 0);
    EXPECT_EQ(readBytes(tunnel, 1), "") << "closed by the core";
    ::close(tunnel);
    ::kill(core_.pid(), SIGKILL);
    ASSERT_TRUE(core_.waitExit().has_value());

    CoreProcess next;
    next.init();
    writeFile(next.home() / "config.yaml",
              "mixed-port: " + std::to_string(mixedPort_) + "\nrules:\n  - MATCH,DIRECT\n");
    ASSERT_EQ(next.textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(next.request("startListener")["data"], true) << next.standardError();
    const int again = connectTunnel(mixedPort_, echo_.port());
    ASSERT_GE(again, 0);
    EXPECT_EQ(echoThrough(again, "back"), "back");
    ::close(again);
}

// A socket of another program on a port: listening on the loopback address, on every IPv4 address or on every
// address of both families, or only bound (with SO_REUSEADDR, as a server between bind and listen); or
// listening with SO_REUSEPORT, as the core's own sockets do, which would let a careless listener share it.
struct PortHolder
{
    enum class Kind
    {
        LoopbackListening,
        AnyV4Listening,
        AnyDualStackListening,
        LoopbackBoundReusable,
        LoopbackListeningSharable
    };

    explicit PortHolder(Kind kind)
    {
        const bool v6 = kind == Kind::AnyDualStackListening;
        fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        const int on = 1, off = 0;
        if (kind == Kind::LoopbackBoundReusable)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (kind == Kind::LoopbackListeningSharable)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (v6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            auto &address = reinterpret_cast<sockaddr_in6 &>(storage);
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            length = sizeof address;
        } else {
            auto &address = reinterpret_cast<sockaddr_in &>(storage);
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(kind == Kind::AnyV4Listening ? INADDR_ANY : INADDR_LOOPBACK);
            length = sizeof address;
        }
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) == 0 &&
                (kind == Kind::LoopbackBoundReusable || ::listen(fd, 4) == 0) &&
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) == 0;
        port = v6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(storage).sin6_port)
                  : ntohs(reinterpret_cast<sockaddr_in &>(storage).sin_port);
    }
    ~PortHolder()
    {
        ::close(fd);
    }

    int fd = -1;
    bool bound = false;
    std::uint16_t port = 0;
};

TEST_F(DataPlaneLink, APortInUseIsRefusedAndTheOldPortKeepsServing)
{
    using Kind = PortHolder::Kind;
    for (const auto kind : {Kind::LoopbackListening, Kind::AnyV4Listening, Kind::AnyDualStackListening,
                            Kind::LoopbackBoundReusable, Kind::LoopbackListeningSharable}) {
        const PortHolder holder(kind);
        ASSERT_TRUE(holder.bound) << static_cast<int>(kind);
        const auto reply = core_.textRequest("updateConfig", Json{{"mixed-port", holder.port}}.dump());
        EXPECT_NE(reply.find(std::to_string(holder.port)), std::string::npos)
            << static_cast<int>(kind) << ": the fault names the port: " << reply;
        const int tunnel = connectTunnel(mixedPort_, echo_.port());
        ASSERT_GE(tunnel, 0) << static_cast<int>(kind) << ": the old port still serves";
        EXPECT_EQ(echoThrough(tunnel, "still here"), "still here");
        ::close(tunnel);
    }

    // A refused port is not remembered: the next change starts from the port that serves.
    const auto newPort = test_ports::freeLoopbackPort();
    ASSERT_EQ(core_.textRequest("updateConfig", Json{{"mixed-port", newPort}}.dump()), "");
    const int moved = connectTunnel(newPort, echo_.port());
    ASSERT_GE(moved, 0);
    ::close(moved);
}

// A profile is switched to in one step, with its own settings: settings that cannot be applied leave the new
// configuration running with the settings in force, and a configuration the data plane refuses leaves the
// previous one serving.
TEST_F(DataPlaneLink, AProfileWhosePortIsTakenRunsOnThePortThatServes)
{
    const auto params = Json{{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/"}}.dump();
    const PortHolder holder(PortHolder::Kind::LoopbackListening);
    ASSERT_TRUE(holder.bound);
    writeFile(core_.home() / "config.yaml", "mixed-port: " + std::to_string(holder.port) +
                                                "\nproxy-groups:\n  - {name: Other, type: select, proxies: [DIRECT, "
                                                "REJECT]}\nrules:\n  - MATCH,Other\n");
    core_.request("startLog");
    core_.takeEvents();
    ASSERT_EQ(core_.textRequest("setupConfig", params), "");
    std::string logged;
    for (auto &event : core_.takeEvents())
        if (event["data"]["type"] == "log")
            logged += event["data"]["data"].value("Payload", "") + "\n";
    EXPECT_NE(logged.find("settings of the configuration not applied"), std::string::npos) << logged;
    EXPECT_NE(logged.find(std::to_string(holder.port)), std::string::npos) << logged;
    int tunnel = connectTunnel(mixedPort_, echo_.port());
    ASSERT_GE(tunnel, 0) << "the old port still serves";
    EXPECT_EQ(echoThrough(tunnel, "new rules"), "new rules");
    ::close(tunnel);
    ASSERT_EQ(core_.textRequest("changeProxy", Json{{"group-name", "Other"}, {"proxy-name", "REJECT"}}.dump()), "");
    EXPECT_EQ(connectTunnel(mixedPort_, echo_.port()), -1) << "the new profile's group routes";

    writeFile(core_.home() / "config.yaml", "mixed-port: " + std::to_string(test_ports::freeLoopbackPort()) +
                                                "\nrules:\n  - DOMAIN-REGEX,([,DIRECT\n  - MATCH,DIRECT\n");
    EXPECT_NE(core_.textRequest("setupConfig", params), "");
    EXPECT_EQ(connectTunnel(mixedPort_, echo_.port()), -1) << "the previous profile, with REJECT chosen, stays";
    ASSERT_EQ(core_.textRequest("changeProxy", Json{{"group-name", "Other"}, {"proxy-name", "DIRECT"}}.dump()), "");
    tunnel = connectTunnel(mixedPort_, echo_.port());
    ASSERT_GE(tunnel, 0);
    ::close(tunnel);
}

TEST_F(DataPlaneLink, FaultTextsAreForUsers)
{
    // A rule the data plane cannot build: the fault names it in words, with no internal tag or source place.
    writeFile(core_.home() / "config.yaml",
              "mixed-port: " + std::to_string(mixedPort_) + "\nrules:\n  - DOMAIN-REGEX,([,DIRECT\n  - MATCH,DIRECT\n");
    const auto params = Json{{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/"}}.dump();
    const auto fault = core_.textRequest("setupConfig", params);
    EXPECT_NE(fault.find("regular expression"), std::string::npos) << fault;
    EXPECT_EQ(fault.find("tamsk.net"), std::string::npos) << fault;
    EXPECT_EQ(fault.find(".hpp"), std::string::npos) << fault;

    // A bind failure reads as the system says it, with the port.
    const PortHolder holder(PortHolder::Kind::LoopbackListening);
    const auto bind = core_.textRequest("updateConfig", Json{{"mixed-port", holder.port}}.dump());
    EXPECT_NE(bind.find("in use"), std::string::npos) << bind;
    EXPECT_EQ(bind.find("system:"), std::string::npos) << bind;
}

struct Delay
{
    std::string name;
    std::string url;
    int value = 0;
};

// Health checks of url-test and fallback groups: a live line (DIRECT to the HTTP origin) and a dead one (a
// SOCKS line on a closed port), with intervals of a second. Each test loads a profile of its own.
class GroupHealthChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mixedPort_ = test_ports::freeLoopbackPort();
        deadPort_ = test_ports::freeLoopbackPort();
        core_.init();
    }

    // The origin's address for `path`.
    std::string testUrl(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(http_.port()) + path;
    }

    // Loads a profile of the dead line, `groups` (entries of proxy-groups) and `rules`.
    void load(const std::string &groups, const std::string &rules = "  - MATCH,DIRECT\n")
    {
        writeFile(core_.home() / "config.yaml",
                  "mixed-port: " + std::to_string(mixedPort_) + "\nproxies:\n" +
                      "  - {name: dead, type: socks5, server: 127.0.0.1, port: " + std::to_string(deadPort_) +
                      "}\nproxy-groups:\n" + groups + "rules:\n" + rules);
        const auto params = Json{{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/"}}.dump();
        ASSERT_EQ(core_.textRequest("setupConfig", params), "");
    }

    // A connection through the mixed port to the echo server, routed by the rules.
    void sendThroughTheCore(const std::string &payload)
    {
        ASSERT_EQ(core_.request("startListener")["data"], true) << core_.standardError();
        const int tunnel = connectTunnel(mixedPort_, echo_.port());
        ASSERT_GE(tunnel, 0);
        EXPECT_EQ(echoThrough(tunnel, payload), payload);
        ::close(tunnel);
    }

    // Gathers delay events until `enough` holds for all gathered so far, or `timeout` passes; checks the
    // shape of each event on the way.
    std::vector<Delay> delaysUntil(const std::function<bool(const std::vector<Delay> &)> &enough,
                                   std::chrono::milliseconds timeout = 20s)
    {
        std::vector<Delay> delays;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!enough(delays)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const auto event = left.count() > 0 ? core_.waitEvent("delay", left) : std::nullopt;
            if (!event)
                break;
            const auto &data = (*event)["data"]["data"];
            EXPECT_EQ((*event)["method"], "message");
            EXPECT_EQ((*event)["id"], "");
            EXPECT_EQ((*event)["code"], 0);
            EXPECT_EQ(data.size(), 3u) << event->dump();
            if (!data["name"].is_string() || !data["url"].is_string() || !data["value"].is_number_integer()) {
                ADD_FAILURE() << "a delay event of another shape: " << event->dump();
                break;
            }
            delays.push_back({data["name"], data["url"], data["value"]});
        }
        return delays;
    }

    // How many of `delays` are for `name` (any name when empty) at `url`.
    static int count(const std::vector<Delay> &delays, const std::string &name, const std::string &url)
    {
        return static_cast<int>(std::count_if(delays.begin(), delays.end(), [&](const Delay &delay) {
            return (name.empty() || delay.name == name) && delay.url == url;
        }));
    }

    Json groupEntry(const std::string &name)
    {
        return core_.request("getProxies")["data"]["proxies"][name];
    }

    OriginServer echo_{OriginServer::Kind::Echo};
    OriginServer http_{OriginServer::Kind::Http};
    CoreProcess core_;
    std::uint16_t mixedPort_ = 0;
    std::uint16_t deadPort_ = 0;
};

TEST_F(GroupHealthChecks, UrlTestAndFallbackGroupsChooseByTheirChecks)
{
    const auto autoUrl = testUrl("/auto");
    const auto backupUrl = testUrl("/backup");
    load("  - {name: Auto, type: url-test, proxies: [dead, DIRECT], url: '" + autoUrl +
             "', interval: 1, lazy: false}\n"
             "  - {name: Backup, type: fallback, proxies: [dead, DIRECT], url: '" +
             backupUrl +
             "', interval: 1}\n"
             "  - {name: Manual, type: url-test, proxies: [dead, DIRECT], url: '" +
             testUrl("/manual") + "', interval: 0}\n",
         "  - MATCH,Backup\n");

    // Two rounds of Auto: the checks repeat at the interval.
    const auto delays = delaysUntil([&](const std::vector<Delay> &seen) {
        return count(seen, "DIRECT", autoUrl) >= 2 && count(seen, "dead", autoUrl) >= 2 &&
               count(seen, "DIRECT", backupUrl) >= 1 && count(seen, "dead", backupUrl) >= 1;
    });
    ASSERT_GE(count(delays, "DIRECT", autoUrl), 2) << core_.standardError();
    for (const auto &delay : delays) {
        if (delay.name == "DIRECT")
            EXPECT_GT(delay.value, 0) << delay.url;
        else
            EXPECT_EQ(delay.value, -1) << delay.name << " " << delay.url;
    }

    EXPECT_EQ(groupEntry("Auto")["now"], "DIRECT") << "the live member, though listed second";
    EXPECT_EQ(groupEntry("Backup")["now"], "DIRECT") << "the failed first member is skipped";
    EXPECT_EQ(groupEntry("Manual")["now"], "dead") << "interval 0: untested, so the first member";
    EXPECT_EQ(http_.requestsFor("/manual"), 0);

    // Traffic follows: the fallback group carries it over its live member.
    core_.request("startLog");
    sendThroughTheCore("through Backup");
    const auto request = core_.waitEvent("request");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ((*request)["data"]["data"]["chains"], (Json{"DIRECT", "Backup"}));
}

TEST_F(GroupHealthChecks, ANewConfigurationStopsTheChecksOfThePreviousOne)
{
    const auto oldUrl = testUrl("/old");
    const auto newUrl = testUrl("/new");
    load("  - {name: Old, type: url-test, proxies: [DIRECT], url: '" + oldUrl + "', interval: 1, lazy: false}\n");
    const auto twoRoundsOf = [&](const std::string &url) {
        return [&, url](const std::vector<Delay> &seen) { return count(seen, "", url) >= 2; };
    };
    ASSERT_EQ(count(delaysUntil(twoRoundsOf(oldUrl)), "", oldUrl), 2);

    load("  - {name: New, type: fallback, proxies: [DIRECT], url: '" + newUrl + "', interval: 1, lazy: false}\n");
    // A test of the old group that was under way as the configuration changed may still finish; the first round of
    // the new group started after the change.
    ASSERT_EQ(
        count(delaysUntil([&](const std::vector<Delay> &seen) { return count(seen, "", newUrl) >= 1; }), "", newUrl),
        1);
    const auto oldRequests = http_.requestsFor("/old");

    // Two more rounds of the new group: two intervals, in which the old group would have been tested again.
    const auto delays = delaysUntil(twoRoundsOf(newUrl));
    EXPECT_EQ(count(delays, "", newUrl), 2) << "the new group is checked at its interval";
    EXPECT_EQ(count(delays, "", oldUrl), 0);
    EXPECT_EQ(http_.requestsFor("/old"), oldRequests) << "the old group is no longer tested";
}

TEST_F(GroupHealthChecks, ALazyGroupIsCheckedAgainOnlyAfterUse)
{
    const auto url = testUrl("/lazy");
    const auto clockUrl = testUrl("/clock");
    const auto oneMore = [&](const std::vector<Delay> &seen) { return count(seen, "", url) >= 1; };
    // Beside it a group of the same interval that is not lazy: its rounds show the intervals passing in the core.
    load("  - {name: Lazy, type: url-test, proxies: [DIRECT], url: '" + url +
             "', interval: 1}\n"
             "  - {name: Clock, type: url-test, proxies: [DIRECT], url: '" +
             clockUrl + "', interval: 1, lazy: false}\n",
         "  - MATCH,Lazy\n");

    // Unused for two intervals after the first round, which runs at once: no round.
    const auto delays = delaysUntil([&](const std::vector<Delay> &seen) { return count(seen, "", clockUrl) >= 3; });
    ASSERT_EQ(count(delays, "", clockUrl), 3);
    EXPECT_EQ(count(delays, "", url), 1) << "a first round at once, then none";

    sendThroughTheCore("use");
    EXPECT_EQ(count(delaysUntil(oneMore), "", url), 1) << "the connection through the group brings its next round";
}

TEST_F(GroupHealthChecks, ShutdownDoesNotWaitForATestUnderWay)
{
    // A SOCKS line that takes connections and never answers: its test runs until the group's time-out.
    const int silent = listenLoopback();
    ASSERT_GE(silent, 0);
    writeFile(core_.home() / "config.yaml", "proxies:\n  - {name: silent, type: socks5, server: 127.0.0.1, port: " +
                                                std::to_string(boundPort(silent)) +
                                                "}\nproxy-groups:\n  - {name: Slow, type: fallback, proxies: "
                                                "[silent], url: '" +
                                                testUrl("/slow") + "', interval: 1, timeout: 120000}\n");
    const auto params = Json{{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/"}}.dump();
    ASSERT_EQ(core_.textRequest("setupConfig", params), "");
    // The group's first test is under way once the core has dialled the line.
    pollfd dialled{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&dialled, 1, 30000), 1) << "the line was never dialled";

    EXPECT_EQ(core_.request("shutdown")["data"], true);
    EXPECT_EQ(core_.waitExit(30s), 0) << core_.standardError();
    ::close(silent);
}

} // namespace
} // namespace tamsk::testing
