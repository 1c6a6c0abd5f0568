// TUN mode of the real TamskCore, as root, in network namespaces made by the test: the core runs in a
// "machine" namespace, an origin namespace sits behind a veth pair. Programs of the machine (curl, ping, a
// UDP socket) reach the origin through the device, the core's routing and its outbounds.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

extern char **environ;

namespace tamsk::testing {
namespace {

const std::string suffix = std::to_string(::getpid());
const std::string machineNs = "tamsk-tun-m" + suffix;
const std::string originNs = "tamsk-tun-o" + suffix;
const std::string deviceName = "tamsktun0";
constexpr const char *machineAddress = "10.231.0.1";
constexpr const char *originAddress = "10.231.0.2";
constexpr const char *secondOriginAddress = "10.231.0.3";
constexpr const char *machineAddress6 = "fd31::1";
constexpr const char *originAddress6 = "fd31::2";

int run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string capture(const std::string &command)
{
    std::string output;
    if (FILE *pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char chunk[4096];
        while (const auto count = std::fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, count);
        ::pclose(pipe);
    }
    return output;
}

// Why this machine cannot run the test, or empty.
std::string whyNoNamespaces()
{
    if (::geteuid() != 0)
        return "TUN tests need root (network namespaces, TUN devices, routes); run ctest as root";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0)
        return "/dev/net/tun is missing";
    if (run("ip netns list") != 0)
        return "`ip netns` does not work here";
    return {};
}

// The calling thread inside a namespace until the object goes. Sockets opened meanwhile, and processes
// started meanwhile, stay in that namespace.
class InNamespace
{
public:
    explicit InNamespace(const std::string &name) : original_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (target < 0 || ::setns(target, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter namespace " + name);
        ::close(target);
    }
    ~InNamespace()
    {
        ::setns(original_, CLONE_NEWNET);
        ::close(original_);
    }
    InNamespace(const InNamespace &) = delete;
    InNamespace &operator=(const InNamespace &) = delete;

private:
    int original_;
};

// The machine and origin namespaces with their veth pair, and the machine's resolver configuration
// (`ip netns exec` shows /etc/netns/<name>/resolv.conf as /etc/resolv.conf): a name server inside the
// device's network, so that every lookup goes through the device and is hijacked. The origin namespace's
// hosts file lets the upstream proxy there resolve the test's names.
class Topology
{
public:
    Topology()
    {
        run("ip netns del " + machineNs);
        run("ip netns del " + originNs);
        must("ip netns add " + machineNs);
        must("ip netns add " + originNs);
        must("ip -n " + machineNs + " link set lo up");
        must("ip -n " + originNs + " link set lo up");
        must("ip link add tamsk-m" + suffix + " netns " + machineNs + " type veth peer name tamsk-o" + suffix +
             " netns " + originNs);
        must("ip -n " + machineNs + " addr add " + machineAddress + "/24 dev tamsk-m" + suffix);
        must("ip -n " + originNs + " addr add " + originAddress + "/24 dev tamsk-o" + suffix);
        must("ip -n " + originNs + " addr add " + secondOriginAddress + "/24 dev tamsk-o" + suffix);
        must("ip -n " + machineNs + " addr add " + machineAddress6 + "/64 dev tamsk-m" + suffix + " nodad");
        must("ip -n " + originNs + " addr add " + originAddress6 + "/64 dev tamsk-o" + suffix + " nodad");
        must("ip -n " + machineNs + " link set tamsk-m" + suffix + " up");
        must("ip -n " + originNs + " link set tamsk-o" + suffix + " up");
        waitForLinkLocalRoute();
        std::filesystem::create_directories(resolverDir_);
        writeFile(resolverDir_ / "resolv.conf", "nameserver 198.18.0.2\noptions timeout:2 attempts:2\n");
        // The upstream proxy resolves the names it is given, as a remote one would.
        std::filesystem::create_directories(originHostsDir_);
        writeFile(originHostsDir_ / "hosts", "127.0.0.1 localhost\n" + std::string(originAddress) + " a.test\n" +
                                                 secondOriginAddress + " b.test\n");
    }
    ~Topology()
    {
        run("ip netns del " + machineNs);
        run("ip netns del " + originNs);
        std::error_code ignored;
        std::filesystem::remove_all(resolverDir_, ignored);
        std::filesystem::remove_all(originHostsDir_, ignored);
    }

    // Everything routing-related of the machine namespace, to compare before and after.
    static std::string routingSnapshot()
    {
        const auto in = "ip -n " + machineNs;
        return capture(in + " route show table all") + capture(in + " -6 route show table all") +
               capture(in + " rule show") + capture(in + " -6 rule show") + capture(in + " -o link show");
    }

private:
    // The kernel gives the machine's veth end a link-local address of its own once it is up, and routes it only
    // after duplicate address detection: a snapshot taken before that would differ from every later one.
    static void waitForLinkLocalRoute()
    {
        for (int round = 0; round < 500; ++round) {
            if (capture("ip -n " + machineNs + " -6 route show table local").find("local fe80::") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("the machine's link-local address was never routed");
    }

    static void must(const std::string &command)
    {
        if (run(command) != 0)
            throw std::runtime_error("failed: " + command);
    }

    std::filesystem::path resolverDir_ = "/etc/netns/" + machineNs;
    std::filesystem::path originHostsDir_ = "/etc/netns/" + originNs;
};

// A TCP listener on `port` of every address of the current namespace, IPv4 and IPv6 on one socket.
int listenOnBothFamilies(std::uint16_t port, int backlog)
{
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int off = 0;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0)
        throw std::runtime_error("origin cannot listen on port " + std::to_string(port));
    return listener;
}

// A tiny HTTP origin in the origin namespace: every answer names the address the request came from.
class PeerEchoOrigin
{
public:
    PeerEchoOrigin()
    {
        InNamespace inside(originNs);
        // Dual-stack: IPv4 clients show as mapped addresses, printed in their IPv4 form.
        listener_ = listenOnBothFamilies(8080, 64);
        datagrams_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in datagramAddress{};
        datagramAddress.sin_family = AF_INET;
        datagramAddress.sin_port = htons(5353);
        if (::bind(datagrams_, reinterpret_cast<sockaddr *>(&datagramAddress), sizeof datagramAddress) != 0)
            throw std::runtime_error("origin cannot bind UDP");
        streams_ = std::thread([this] { serveStreams(); });
        echo_ = std::thread([this] { serveDatagrams(); });
    }
    ~PeerEchoOrigin()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::shutdown(datagrams_, SHUT_RDWR);
        streams_.join();
        echo_.join();
        ::close(listener_);
        ::close(datagrams_);
    }

private:
    void serveStreams()
    {
        for (;;) {
            sockaddr_in6 peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(listener_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string head;
            char c = 0;
            while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
                head.push_back(c);
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET6, &peer.sin6_addr, text, sizeof text);
            std::string address = text;
            if (address.starts_with("::ffff:"))
                address.erase(0, 7);
            const std::string body = "peer=" + address;
            const auto answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    void serveDatagrams()
    {
        char buffer[2048];
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const auto got =
                ::recvfrom(datagrams_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&peer), &length);
            if (got <= 0)
                return;
            const std::string answer = "echo:" + std::string(buffer, static_cast<std::size_t>(got));
            ::sendto(datagrams_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&peer), length);
        }
    }

    int listener_ = -1;
    int datagrams_ = -1;
    std::thread streams_;
    std::thread echo_;
};

// A program started inside a namespace (through `ip netns exec`, which shows it the namespace's files under
// /etc/netns) that listens on TCP port `port` there, killed when the object goes.
class Daemon
{
public:
    Daemon(const std::string &ns, std::uint16_t port, std::vector<std::string> command)
    {
        std::vector<std::string> argv{"ip", "netns", "exec", ns};
        argv.insert(argv.end(), command.begin(), command.end());
        std::vector<char *> args;
        for (auto &arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + command.front());
        const auto listening = "ip netns exec " + ns + " ss -Hltn sport = :" + std::to_string(port);
        for (int round = 0; round < 500 && capture(listening).empty(); ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Daemon()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

private:
    pid_t pid_ = -1;
};

std::string tunSection(bool enable)
{
    return "tun:\n  enable: " + std::string(enable ? "true" : "false") + "\n  device: " + deviceName +
           "\n  auto-route: true\n  stack: gvisor\n  dns-hijack:\n    - any:53\n";
}

Json tunPatch(bool enable)
{
    return Json{{"tun", Json{{"enable", enable},
                             {"device", deviceName},
                             {"auto-route", true},
                             {"stack", "system"},
                             {"dns-hijack", Json::array({"any:53"})}}}};
}

// a.test goes through a socks5 upstream in the origin namespace, b.test DIRECT; both names are answered from
// hosts by the core's resolver, which the machine's lookups reach through the device.
std::string profile(bool tunEnabled, std::uint16_t socksPort)
{
    return "mixed-port: 0\nmode: rule\nlog-level: debug\n"
           "dns:\n  enable: true\n  listen: 127.0.0.1:0\n"
           "hosts:\n  a.test: " +
           std::string(originAddress) + "\n  b.test: " + secondOriginAddress + "\n" + tunSection(tunEnabled) +
           "proxies:\n  - {name: upstream, type: socks5, server: " + secondOriginAddress +
           ", port: " + std::to_string(socksPort) +
           ", udp: true}\n"
           "rules:\n  - DOMAIN,a.test,upstream\n  - DOMAIN,b.test,DIRECT\n  - MATCH,DIRECT\n";
}

// The real core started inside the machine namespace (its link server too), set up with `config`.
std::unique_ptr<CoreProcess> startCore(const std::string &config, CoreProcess::Options options = {})
{
    std::unique_ptr<CoreProcess> core;
    {
        InNamespace inside(machineNs);
        core = std::make_unique<CoreProcess>(std::move(options));
    }
    core->init();
    writeFile(core->home() / "config.yaml", config);
    return core;
}

std::string curlInMachine(const std::string &url)
{
    return capture("ip netns exec " + machineNs + " curl -sS --max-time 10 " + url);
}

// An IPv4 socket of `type` whose receives give up after five seconds.
int socketWithTimeout(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

sockaddr_in ipv4Address(const std::string &address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}

// A datagram to the origin's echo port at `address` and its answer; `sender` gets where the answer came from.
std::string udpRoundTrip(const std::string &payload, const std::string &address = secondOriginAddress,
                         std::string *sender = nullptr)
{
    InNamespace inside(machineNs);
    const int fd = socketWithTimeout(SOCK_DGRAM);
    auto target = ipv4Address(address, 5353);
    std::string answer;
    for (int attempt = 0; attempt < 3 && answer.empty(); ++attempt) {
        ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
        char buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const auto got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got > 0) {
            answer.assign(buffer, static_cast<std::size_t>(got));
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            if (sender)
                *sender = text + (":" + std::to_string(ntohs(from.sin_port)));
        }
    }
    ::close(fd);
    return answer;
}

// A DNS query for the A records of `name`, with its two-byte length in front as DNS over TCP sends it.
std::string framedQuery(std::uint16_t id, const std::string &name)
{
    std::string message{char(id >> 8), char(id), 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (std::size_t start = 0; start <= name.size();) {
        const auto dot = std::min(name.find('.', start), name.size());
        message += char(dot - start) + name.substr(start, dot - start);
        start = dot + 1;
    }
    message += std::string{0, 0, 1, 0, 1};
    return std::string{char(message.size() >> 8), char(message.size())} + message;
}

// The IPv4 addresses of a DNS reply, as "id:address,address".
std::string describeReply(const std::string &reply)
{
    auto byte = [&](std::size_t at) { return at < reply.size() ? static_cast<unsigned char>(reply[at]) : 0u; };
    auto skipName = [&](std::size_t at) {
        while (at < reply.size() && byte(at) != 0 && (byte(at) & 0xc0) != 0xc0)
            at += 1 + byte(at);
        return at + (byte(at) & 0xc0 ? 2 : 1);
    };
    std::string text = std::to_string(byte(0) << 8 | byte(1)) + ":";
    std::size_t at = skipName(12) + 4;
    for (unsigned answers = byte(6) << 8 | byte(7); answers > 0 && at < reply.size(); --answers) {
        at = skipName(at);
        const unsigned type = byte(at) << 8 | byte(at + 1);
        const unsigned length = byte(at + 8) << 8 | byte(at + 9);
        if (type == 1 && length == 4)
            text += (text.back() == ':' ? "" : ",") + std::to_string(byte(at + 10)) + "." +
                    std::to_string(byte(at + 11)) + "." + std::to_string(byte(at + 12)) + "." +
                    std::to_string(byte(at + 13));
        at += 10 + length;
    }
    return text;
}

// Asks the machine's name server (a hijacked address) over one TCP connection: the first two queries in one
// write, then the rest one at a time, each reply described by describeReply.
std::vector<std::string> askOverTcp(const std::vector<std::string> &names)
{
    InNamespace inside(machineNs);
    const int fd = socketWithTimeout(SOCK_STREAM);
    auto server = ipv4Address("198.18.0.2", 53);
    std::vector<std::string> replies;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return {"cannot connect"};
    }
    auto receiveExactly = [&](std::size_t size) {
        std::string data(size, '\0');
        std::size_t have = 0;
        while (have < size) {
            const auto got = ::recv(fd, data.data() + have, size - have, 0);
            if (got <= 0)
                return std::string();
            have += static_cast<std::size_t>(got);
        }
        return data;
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string out = framedQuery(static_cast<std::uint16_t>(100 + i), names[i]);
        if (i == 0 && names.size() > 1)
            out += framedQuery(101, names[++i]);
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        while (replies.size() <= i) {
            const auto prefix = receiveExactly(2);
            const auto reply = prefix.empty() ? std::string()
                                              : receiveExactly(static_cast<unsigned char>(prefix[0]) << 8 |
                                                               static_cast<unsigned char>(prefix[1]));
            if (reply.empty()) {
                ::close(fd);
                replies.push_back("closed");
                return replies;
            }
            replies.push_back(describeReply(reply));
        }
    }
    ::close(fd);
    return replies;
}

// Sends an ICMP echo request from the machine namespace; whether the reply came.
bool pingAnswered(const char *address)
{
    InNamespace inside(machineNs);
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &target.sin_addr);
    unsigned char request[16] = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 'o', 'r', 'v', 'a', 'n', 'e', '!', '!'};
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < sizeof request; i += 2)
        sum += std::uint32_t(request[i]) << 8 | request[i + 1];
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    request[2] = static_cast<unsigned char>(~sum >> 8);
    request[3] = static_cast<unsigned char>(~sum);
    ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
    bool answered = false;
    unsigned char reply[256];
    for (int i = 0; i < 4 && !answered; ++i) {
        const auto got = ::recv(fd, reply, sizeof reply, 0);
        if (got < 28)
            break;
        const auto header = std::size_t(reply[0] & 0x0f) * 4;
        answered = reply[header] == 0 && reply[header + 4] == 0x12 && reply[header + 5] == 0x34;
    }
    ::close(fd);
    return answered;
}

// Pings as `ping` does for an ordinary user: an ICMP datagram socket, 56 bytes of data; the kernel hands over
// only a reply whose checksum and identifier hold. Whether one came.
bool pingSocketAnswered(const char *address)
{
    run("ip netns exec " + machineNs + " sysctl -qw net.ipv4.ping_group_range='0 0'");
    InNamespace inside(machineNs);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &target.sin_addr);
    unsigned char request[64] = {8, 0, 0, 0, 0, 0, 0, 1};
    for (std::size_t i = 8; i < sizeof request; ++i)
        request[i] = static_cast<unsigned char>(i);
    ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
    unsigned char reply[256];
    const auto got = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    return got == sizeof request && reply[0] == 0 && std::equal(request + 8, request + sizeof request, reply + 8);
}

std::size_t openDescriptors(int pid)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// TCP SYNs from the machine to the origin's port, each from a port of its own, whose checksums are wrong: sent
// whole (IP header included) through a raw socket, so that nothing on the way mends them.
void sendDamagedSyns(int count)
{
    InNamespace inside(machineNs);
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    auto target = ipv4Address(originAddress, 8080);
    for (int i = 0; i < count; ++i) {
        unsigned char packet[40] = {0x45, 0, 0, 40, 0, 0, 0x40, 0, 64, IPPROTO_TCP};
        ::inet_pton(AF_INET, machineAddress, packet + 12);
        ::inet_pton(AF_INET, originAddress, packet + 16);
        unsigned char *tcp = packet + 20;
        const int port = 20000 + i;
        tcp[0] = static_cast<unsigned char>(port >> 8);
        tcp[1] = static_cast<unsigned char>(port);
        tcp[2] = 8080 >> 8;
        tcp[3] = 8080 & 0xff;
        tcp[7] = 1;     // sequence number
        tcp[12] = 0x50; // a 20-byte header
        tcp[13] = 0x02; // SYN
        tcp[14] = 0xff; // window
        // The right checksum (pseudo header and segment) with one bit flipped.
        std::uint32_t sum = IPPROTO_TCP + 20;
        for (int at = 12; at < 40; at += 2)
            sum += std::uint32_t(packet[at]) << 8 | packet[at + 1];
        while (sum >> 16)
            sum = (sum & 0xffff) + (sum >> 16);
        const auto wrong = static_cast<std::uint16_t>(~sum ^ 0x0100);
        tcp[16] = static_cast<unsigned char>(wrong >> 8);
        tcp[17] = static_cast<unsigned char>(wrong);
        ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
    }
    ::close(fd);
}

bool deviceExists()
{
    return run("ip -n " + machineNs + " link show " + deviceName) == 0;
}

bool ourRulesPresent()
{
    return capture("ip -n " + machineNs + " rule show").find("lookup 7235") != std::string::npos;
}

// Whether a "request" event whose metadata `matches` arrives within two seconds. Connection records are written
// in small batches, so one may follow the next reply by a moment; the events seen are kept in `seen`.
bool requestRecorded(CoreProcess &core, const std::function<bool(const Json &)> &matches, std::vector<Json> &seen)
{
    for (int round = 0; round < 100; ++round) {
        core.request("getIsInit"); // events sent before its reply are kept
        for (auto &event : core.takeEvents()) {
            const bool found = event["data"]["type"] == "request" && matches(event["data"]["data"]["metadata"]);
            seen.push_back(std::move(event));
            if (found)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A TCP echo in the origin namespace (port 9100, both families): every connection gets back what it sends.
class StreamEchoOrigin
{
public:
    static constexpr std::uint16_t port = 9100;

    StreamEchoOrigin()
    {
        InNamespace inside(originNs);
        listener_ = listenOnBothFamilies(port, 8);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                echoes_.emplace_back([fd] {
                    std::vector<char> buffer(256 * 1024);
                    for (;;) {
                        const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
                        if (got <= 0 || ::send(fd, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                            break;
                    }
                    ::close(fd);
                });
            }
        });
    }
    ~StreamEchoOrigin()
    {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto &echo : echoes_)
            echo.join();
        ::close(listener_);
    }

private:
    int listener_ = -1;
    std::thread acceptor_;
    std::vector<std::thread> echoes_;
};

// Sends `size` patterned bytes from the machine to the echo origin at `address` and reads them back, the client's
// MSS set to `mss` (0: the route's); empty when every byte came back in order, else what went wrong.
std::string bulkEchoFails(const std::string &address, int mss, std::size_t size)
{
    InNamespace inside(machineNs);
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (mss > 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss);
    sockaddr_storage target{};
    if (v6) {
        auto *six = reinterpret_cast<sockaddr_in6 *>(&target);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(StreamEchoOrigin::port);
        ::inet_pton(AF_INET6, address.c_str(), &six->sin6_addr);
    } else {
        *reinterpret_cast<sockaddr_in *>(&target) = ipv4Address(address, StreamEchoOrigin::port);
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&target), v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)) != 0) {
        ::close(fd);
        return "cannot connect";
    }
    std::vector<unsigned char> sent(size);
    for (std::size_t i = 0; i < size; ++i)
        sent[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    std::thread writer([&] {
        for (std::size_t at = 0; at < size;) {
            const auto put = ::send(fd, sent.data() + at, std::min<std::size_t>(size - at, 100000), MSG_NOSIGNAL);
            if (put <= 0)
                break;
            at += static_cast<std::size_t>(put);
        }
        ::shutdown(fd, SHUT_WR);
    });
    std::vector<unsigned char> received;
    std::vector<unsigned char> buffer(256 * 1024);
    std::string ending = "the end";
    for (;;) {
        const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0)
            ending = std::strerror(errno);
        if (got <= 0)
            break;
        received.insert(received.end(), buffer.begin(), buffer.begin() + got);
    }
    writer.join();
    ::close(fd);
    if (received.size() != size)
        return std::to_string(received.size()) + " of " + std::to_string(size) + " bytes came back, then " + ending;
    const auto differs = std::mismatch(sent.begin(), sent.end(), received.begin());
    if (differs.first != sent.end())
        return "byte " + std::to_string(differs.first - sent.begin()) + " differs";
    return {};
}

class TunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (auto why = whyNoNamespaces(); !why.empty())
            GTEST_SKIP() << why;
        topology_ = std::make_unique<Topology>();
        origin_ = std::make_unique<PeerEchoOrigin>();
        socks_ = std::make_unique<Daemon>(
            originNs, 1080, std::vector<std::string>{"microsocks", "-i", secondOriginAddress, "-p", "1080"});
        before_ = Topology::routingSnapshot();
    }

    void TearDown() override
    {
        socks_.reset();
        origin_.reset();
        topology_.reset();
    }

    std::unique_ptr<Topology> topology_;
    std::unique_ptr<PeerEchoOrigin> origin_;
    std::unique_ptr<Daemon> socks_;
    std::string before_;
};

TEST_F(TunTest, MachineTrafficFollowsTheRulesThroughTheDevice)
{
    auto core = startCore(profile(true, 1080));
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true) << core->standardError();
    ASSERT_TRUE(deviceExists()) << core->standardError();
    ASSERT_TRUE(ourRulesPresent());
    core->request("startLog");

    // By name, with the lookup hijacked: a.test through the socks5 upstream (the origin sees the upstream's
    // own address), b.test DIRECT (the origin sees the machine).
    EXPECT_EQ(curlInMachine("http://b.test:8080/"), std::string("peer=") + machineAddress) << core->standardError();
    EXPECT_EQ(curlInMachine("http://a.test:8080/"), std::string("peer=") + originAddress) << core->standardError();

    EXPECT_EQ(udpRoundTrip("ping-1"), "echo:ping-1");
    EXPECT_TRUE(pingAnswered("198.18.0.77")) << "ICMP echo to an address of the device's network";

    // The connections are recorded like those of the mixed port: from the device's address, with the name.
    std::vector<Json> events;
    EXPECT_TRUE(requestRecorded(
        *core,
        [](const Json &metadata) { return metadata["sourceIP"] == "198.18.0.1" && metadata["host"] == "a.test"; },
        events));
    if (HasFailure())
        for (const auto &event : events)
            if (event["data"]["type"] == "log")
                std::fprintf(stderr, "core log: %s\n", event["data"]["data"]["Payload"].get<std::string>().c_str());
}

// The machine has no default route (offline): the core's own dial to an address the main table does not route must
// fail, not fall through to the device's table and come back in as a new connection, again and again.
TEST_F(TunTest, ADestinationTheMainTableCannotReachFailsWithoutLooping)
{
    auto core = startCore(profile(true, 1080));
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true) << core->standardError();
    ASSERT_EQ(capture("ip -n " + machineNs + " route show default"), "");

    const auto answer = curlInMachine("--connect-timeout 5 http://203.0.113.9:8080/");
    EXPECT_NE(answer.find("curl:"), std::string::npos) << answer;
    EXPECT_LT(openDescriptors(core->pid()), 100U) << "the core's dials went back into its own device";
    EXPECT_EQ(core->request("getIsInit")["data"], true) << core->standardError();
}

TEST_F(TunTest, DamagedPacketsOpenNothing)
{
    auto core = startCore(profile(true, 1080));
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true) << core->standardError();
    const auto before = openDescriptors(core->pid());
    sendDamagedSyns(1000);
    // A request behind them goes through the same queue: once it is answered, the SYNs have been handled.
    EXPECT_EQ(curlInMachine("http://b.test:8080/"), std::string("peer=") + machineAddress);
    EXPECT_LT(openDescriptors(core->pid()), before + 20) << "damaged SYNs became connections";
}

TEST_F(TunTest, DnsOverTcpToTheHijackedAddressIsAnsweredByTheCore)
{
    auto core = startCore(profile(true, 1080));
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true) << core->standardError();
    // Several queries on one connection, two of them in one write, answered in order from the core's hosts.
    EXPECT_EQ(askOverTcp({"a.test", "b.test", "a.test"}),
              (std::vector<std::string>{"100:" + std::string(originAddress), "101:" + std::string(secondOriginAddress),
                                        "102:" + std::string(originAddress)}))
        << core->standardError();
}

// With fake IPs the machine's lookups get addresses of the device's network, and connections to them are
// routed by name. Skipped while the resolver answers with real addresses (the test above covers that way).
TEST_F(TunTest, FakeAddressesLeadToTheNamedTarget)
{
    auto config = profile(true, 1080);
    config.replace(config.find("dns:\n"), 5,
                   "dns:\n  enhanced-mode: fake-ip\n  fake-ip-range: 198.18.0.1/16\n  fake-ip-filter: []\n");
    auto core = startCore(config);
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true);
    const auto answer = capture("ip netns exec " + machineNs + " getent ahostsv4 b.test");
    if (answer.rfind("198.18.", 0) != 0)
        GTEST_SKIP() << "the resolver answers with real addresses in this build: " << answer;
    const auto fake = answer.substr(0, answer.find(' '));
    EXPECT_EQ(curlInMachine("http://b.test:8080/"), std::string("peer=") + machineAddress);
    EXPECT_EQ(curlInMachine("http://a.test:8080/"), std::string("peer=") + originAddress);
    EXPECT_TRUE(pingAnswered(fake.c_str()));
    // As `ping` asks, to the fake address and to one of the range not handed out.
    EXPECT_TRUE(pingSocketAnswered(fake.c_str()));
    EXPECT_TRUE(pingSocketAnswered("198.18.0.9"));
    // Over TCP the same fake address; a datagram to it is answered from it (a program's connected socket
    // takes nothing else).
    EXPECT_EQ(askOverTcp({"b.test"}), std::vector<std::string>{"100:" + fake});
    std::string sender;
    EXPECT_EQ(udpRoundTrip("by name", fake, &sender), "echo:by name");
    EXPECT_EQ(sender, fake + ":5353");
}

TEST_F(TunTest, WithIpv6BothFamiliesGoThroughTheDevice)
{
    auto config = profile(true, 1080);
    config.replace(config.find("mode: rule\n"), 11, "mode: rule\nipv6: true\n");
    auto core = startCore(config);
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true) << core->standardError();
    core->request("startLog"); // connection records go out only while the event stream is on
    EXPECT_NE(capture("ip -n " + machineNs + " -6 rule show").find("lookup 7235"), std::string::npos);
    // The origin sees the device's IPv6 address only if the connection came through the core: DIRECT dials
    // from the machine's own address.
    EXPECT_EQ(curlInMachine("-g http://[" + std::string(originAddress6) + "]:8080/"),
              "peer=" + std::string(machineAddress6));
    std::vector<Json> events;
    EXPECT_TRUE(requestRecorded(
        *core, [](const Json &metadata) { return metadata["sourceIP"] == "fdfe:dcba:9876::1"; }, events));
    EXPECT_EQ(curlInMachine("http://b.test:8080/"), std::string("peer=") + machineAddress);
}

// Bulk bytes both ways through the device: the kernel hands the core large segments with their checksums left
// open, and the core hands back segments larger than the program's MSS for the kernel to cut. A small MSS makes
// both sides cut at it.
TEST_F(TunTest, BulkBytesComeBackIntactInBothFamiliesAndAtASmallMss)
{
    StreamEchoOrigin echo;
    auto config = profile(true, 1080);
    config.replace(config.find("mode: rule\n"), 11, "mode: rule\nipv6: true\n");
    auto core = startCore(config);
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true) << core->standardError();
    struct Case
    {
        std::string address;
        int mss;
    };
    for (const auto &[address, mss] : {Case{secondOriginAddress, 0}, Case{secondOriginAddress, 1000},
                                       Case{originAddress6, 0}, Case{originAddress6, 1200}}) {
        EXPECT_EQ(bulkEchoFails(address, mss, 24 * 1024 * 1024 + 7), "") << address << " mss " << mss;
    }
}

TEST_F(TunTest, LiveSwitchingRestoresTheRoutesExactly)
{
    auto core = startCore(profile(false, 1080));
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true);
    EXPECT_FALSE(deviceExists());

    ASSERT_EQ(core->textRequest("updateConfig", tunPatch(true).dump()), "") << core->standardError();
    ASSERT_TRUE(deviceExists());
    EXPECT_EQ(curlInMachine("http://b.test:8080/"), std::string("peer=") + machineAddress) << core->standardError();

    ASSERT_EQ(core->textRequest("updateConfig", tunPatch(false).dump()), "");
    EXPECT_FALSE(deviceExists());
    EXPECT_EQ(Topology::routingSnapshot(), before_);

    // On again, then the proxy stops: the listeners and TUN go together.
    ASSERT_EQ(core->textRequest("updateConfig", tunPatch(true).dump()), "");
    ASSERT_TRUE(deviceExists());
    core->request("stopListener");
    EXPECT_EQ(Topology::routingSnapshot(), before_);
    core->closeLink();
    EXPECT_EQ(core->waitExit(10s), 0);
    EXPECT_EQ(Topology::routingSnapshot(), before_);
}

TEST_F(TunTest, AKilledCoresRoutesAreRemovedAtTheNextStart)
{
    // A rule of someone else's, named in a doctored record: the record only says that there is something to
    // clean up, never what.
    ASSERT_EQ(run("ip -n " + machineNs + " rule add pref 100 lookup 100"), 0);
    const auto beforeCore = Topology::routingSnapshot();
    auto killed = startCore(profile(true, 1080));
    ASSERT_EQ(killed->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(killed->request("startListener")["data"], true);
    ASSERT_TRUE(ourRulesPresent());
    ::kill(killed->pid(), SIGKILL);
    killed->waitExit(10s);
    EXPECT_TRUE(ourRulesPresent()) << "policy rules outlive a killed process";
    writeFile(killed->home() / "tun-routes.json",
              R"({"rules":[{"v6":false,"priority":100,"table":100,"fwmark":0}],"routes":[]})");

    std::unique_ptr<CoreProcess> next;
    {
        InNamespace inside(machineNs);
        next = std::make_unique<CoreProcess>();
    }
    const auto reply = next->request("initKelvo", Json{{"home-dir", killed->home().string()}, {"version", 10}}.dump());
    ASSERT_EQ(reply["data"], true);
    EXPECT_FALSE(ourRulesPresent());
    EXPECT_EQ(Topology::routingSnapshot(), beforeCore);
}

TEST_F(TunTest, WithoutNetAdminTheReplySaysWhyAndTheMixedPortServes)
{
    // The core started without CAP_NET_ADMIN, as a plain user's core would be.
    TempDir wrapperDir;
    const auto real = std::filesystem::canonical(TAMSKCORE_EXECUTABLE);
    writeFile(wrapperDir.path() / "TamskCore",
              "#!/bin/sh\nexec setpriv --bounding-set -net_admin --inh-caps -net_admin -- " + real.string() +
                  " \"$@\"\n");
    std::filesystem::permissions(wrapperDir.path() / "TamskCore", std::filesystem::perms::owner_all);
    const char *previous = std::getenv("BUILD_BIN_DIR");
    const std::string saved = previous ? previous : "";
    ::setenv("BUILD_BIN_DIR", wrapperDir.path().c_str(), 1);
    auto core = startCore(profile(false, 1080));
    if (previous)
        ::setenv("BUILD_BIN_DIR", saved.c_str(), 1);
    else
        ::unsetenv("BUILD_BIN_DIR");

    auto config = profile(false, 1080);
    config.replace(config.find("mixed-port: 0"), 13, "mixed-port: 17890");
    writeFile(core->home() / "config.yaml", config);
    ASSERT_EQ(core->textRequest("setupConfig", Json{{"selected-map", Json::object()}}.dump()), "");
    ASSERT_EQ(core->request("startListener")["data"], true);

    const auto fault = core->textRequest("updateConfig", tunPatch(true).dump());
    EXPECT_NE(fault.find("CAP_NET_ADMIN"), std::string::npos) << fault;
    EXPECT_FALSE(deviceExists());
    EXPECT_EQ(Topology::routingSnapshot(), before_);
    // The mixed port still carries traffic (here to the origin, DIRECT).
    EXPECT_EQ(capture("ip netns exec " + machineNs + " curl -sS --max-time 10 -x http://127.0.0.1:17890 http://" +
                      originAddress + ":8080/"),
              std::string("peer=") + machineAddress);
}

} // namespace
} // namespace tamsk::testing
