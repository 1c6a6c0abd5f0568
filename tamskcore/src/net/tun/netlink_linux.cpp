/*
 * Talks rtnetlink to the kernel to set up a TUN link: its addresses, link state and MTU, routes
 * and policy rules, plus queries of the route table and link attributes. Request assembles one
 * message from a header, a fixed struct and aligned attributes, and routeRequest and ruleRequest
 * fill it from Route and Rule. Each public call opens its own Socket, sends one request and reads
 * answers until the kernel's acknowledgement or the end of a dump. expect then turns a nonzero
 * answer into system_error. Prefix parses, prints and matches address prefixes without using the
 * socket.
 */
#include "net/tun/netlink.h"

#include <linux/fib_rules.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace tamsk::net::netlink {

namespace {

[[noreturn]] void throwErrno(int error, const std::string &what)
{
    throw system_error(error_code(error, asio::error::get_system_category()), what);
}

// One rtnetlink request: a header, a fixed part and attributes, 4-byte aligned as the kernel reads them.
class Request
{
public:
    Request(std::uint16_t type, std::uint16_t flags, const void *body, std::size_t bodySize)
    {
        // NLMSG_LENGTH adds the aligned header size to the body. The resize zero-fills, so header
        // fields not set below, the length among them, start at 0 until finish sets it.
        bytes_.resize(NLMSG_LENGTH(bodySize));
        auto *header = reinterpret_cast<nlmsghdr *>(bytes_.data());
        header->nlmsg_type = type;
        // NLM_F_ACK makes the kernel answer every request with an NLMSG_ERROR message that carries
        // 0 on success. exchange and dump rely on that message to stop reading.
        header->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
        // A fixed sequence number suffices because each Socket carries a single request.
        header->nlmsg_seq = 1;
        std::memcpy(bytes_.data() + NLMSG_HDRLEN, body, bodySize);
        // Padding after the body keeps the first attribute 4-byte aligned.
        bytes_.resize(NLMSG_ALIGN(bytes_.size()));
    }

    void attribute(std::uint16_t type, const void *data, std::size_t size)
    {
        // rta_len counts header and data without padding, while the buffer grows by the aligned
        // size. For example, size 3 gives rta_len 7 and adds 8 bytes, the extra byte zeroed by the
        // resize.
        rtattr attribute{static_cast<unsigned short>(RTA_LENGTH(size)), type};
        const auto offset = bytes_.size();
        bytes_.resize(offset + RTA_ALIGN(RTA_LENGTH(size)));
        std::memcpy(bytes_.data() + offset, &attribute, sizeof attribute);
        std::memcpy(bytes_.data() + offset + RTA_LENGTH(0), data, size);
    }

    void attribute32(std::uint16_t type, std::uint32_t value)
    {
        attribute(type, &value, sizeof value);
    }

    void address(std::uint16_t type, const asio::ip::address &address)
    {
        if (address.is_v4()) {
            auto bytes = address.to_v4().to_bytes();
            attribute(type, bytes.data(), bytes.size());
        } else {
            auto bytes = address.to_v6().to_bytes();
            attribute(type, bytes.data(), bytes.size());
        }
    }

    std::vector<std::uint8_t> finish()
    {
        // The total length is known only after the last attribute. The bytes then move out, so
        // each Request is finished and sent once.
        reinterpret_cast<nlmsghdr *>(bytes_.data())->nlmsg_len = static_cast<std::uint32_t>(bytes_.size());
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

class Socket
{
public:
    // SOCK_CLOEXEC keeps the descriptor out of any program started by exec.
    Socket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (fd_ < 0)
            throwErrno(errno, "netlink socket");
    }
    ~Socket()
    {
        ::close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // Sends the request and returns the kernel's answer (0 or a negative errno).
    int exchange(Request &request)
    {
        auto bytes = request.finish();
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        // An all-zero sockaddr_nl with only the family set addresses the kernel (port id 0).
        if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
            throwErrno(errno, "netlink send");
        int answer = 0;
        // Messages before the acknowledgement are skipped. The NLMSG_ERROR message holds 0 or the
        // negative errno and ends the read.
        receive([&](const nlmsghdr &message) {
            if (message.nlmsg_type == NLMSG_ERROR)
                answer = reinterpret_cast<const nlmsgerr *>(NLMSG_DATA(&message))->error;
            return message.nlmsg_type != NLMSG_ERROR;
        });
        return answer;
    }

    // Sends a dump request, or a request for one object, and hands every answer message to `each`.
    template <typename Each>
    void dump(Request &request, Each each)
    {
        auto bytes = request.finish();
        if (::send(fd_, bytes.data(), bytes.size(), 0) < 0)
            throwErrno(errno, "netlink send");
        // A dump ends with NLMSG_DONE, and a single-object request ends with the acknowledgement
        // that NLM_F_ACK asks for. An error answer also just ends the loop, so callers see only
        // the messages that came before it.
        receive([&](const nlmsghdr &message) {
            if (message.nlmsg_type == NLMSG_DONE || message.nlmsg_type == NLMSG_ERROR)
                return false;
            each(message);
            return true;
        });
    }

private:
    // Reads until `onMessage` returns false for a message.
    template <typename OnMessage>
    void receive(OnMessage onMessage)
    {
        // A multi-part dump arrives as several datagrams, each read in turn into the 64 KiB
        // buffer. One datagram may hold many messages, which are walked with NLMSG_OK and
        // NLMSG_NEXT.
        std::vector<std::uint8_t> buffer(64 * 1024);
        for (;;) {
            const auto count = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (count < 0) {
                // A signal interrupting recv leads to a retry rather than a failed request.
                if (errno == EINTR)
                    continue;
                throwErrno(errno, "netlink receive");
            }
            auto remaining = static_cast<int>(count);
            for (auto *message = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(message, remaining);
                 message = NLMSG_NEXT(message, remaining))
                if (!onMessage(*message))
                    return;
        }
    }

    int fd_;
};

void expect(int answer, const std::string &what, bool goneIsFine = false)
{
    // Answers are negative errnos. With goneIsFine a missing route, rule or device counts as
    // success, so a removal can be repeated.
    if (answer == 0 || (goneIsFine && (answer == -ENOENT || answer == -ESRCH || answer == -ENODEV)))
        return;
    throwErrno(-answer, what);
}

unsigned char familyOf(const asio::ip::address &address)
{
    return address.is_v4() ? AF_INET : AF_INET6;
}

Request routeRequest(std::uint16_t type, std::uint16_t flags, const Route &route)
{
    rtmsg body{};
    body.rtm_family = familyOf(route.prefix.address);
    body.rtm_dst_len = static_cast<unsigned char>(route.prefix.length);
    // The table goes in the 32-bit RTA_TABLE attribute instead, which can name tables beyond the
    // 8-bit rtm_table.
    body.rtm_table = RT_TABLE_UNSPEC;
    body.rtm_protocol = RTPROT_STATIC;
    // Link scope means destinations are reached directly through the interface, with no gateway.
    body.rtm_scope = RT_SCOPE_LINK;
    body.rtm_type = RTN_UNICAST;
    Request request(type, flags, &body, sizeof body);
    request.address(RTA_DST, route.prefix.address);
    request.attribute32(RTA_TABLE, route.table);
    // An index of 0 leaves RTA_OIF out of the request.
    if (route.interfaceIndex != 0)
        request.attribute32(RTA_OIF, static_cast<std::uint32_t>(route.interfaceIndex));
    return request;
}

Request ruleRequest(std::uint16_t type, std::uint16_t flags, const Rule &rule)
{
    fib_rule_hdr body{};
    body.family = rule.v6 ? AF_INET6 : AF_INET;
    // An unreachable rule ends lookup without a table, so FRA_TABLE is written only for table
    // rules.
    body.action = rule.unreachable ? FR_ACT_UNREACHABLE : FR_ACT_TO_TBL;
    Request request(type, flags, &body, sizeof body);
    request.attribute32(FRA_PRIORITY, rule.priority);
    if (!rule.unreachable)
        request.attribute32(FRA_TABLE, rule.table);
    if (rule.fwmark != 0) {
        request.attribute32(FRA_FWMARK, rule.fwmark);
        // An all-ones mask makes the rule match the whole mark exactly.
        request.attribute32(FRA_FWMASK, 0xffffffff);
    }
    return request;
}

} // namespace

std::string Prefix::toString() const
{
    return (address.is_v6() ? address.to_string() : address.to_string()) + "/" + std::to_string(length);
}

std::optional<Prefix> Prefix::parse(std::string_view text)
{
    const auto slash = text.find('/');
    error_code ec;
    // Without a slash, substr(0, npos) takes the whole text as the address.
    auto address = asio::ip::make_address(std::string(text.substr(0, slash)), ec);
    if (ec)
        return std::nullopt;
    const unsigned maxLength = address.is_v4() ? 32 : 128;
    unsigned length = maxLength;
    if (slash != std::string_view::npos) {
        auto digits = text.substr(slash + 1);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || length > maxLength)
            return std::nullopt;
    }
    return Prefix{address, length};
}

bool Prefix::contains(const asio::ip::address &candidate) const
{
    if (candidate.is_v4() != address.is_v4())
        return false;
    // Compares whole bytes while bits remain and masks the last one. Length 12 checks byte 0 with
    // 0xff and byte 1 with 0xf0, then stops. Length 0 matches any address of the family.
    auto compare = [&](const auto &a, const auto &b) {
        unsigned bits = length;
        for (std::size_t i = 0; i < a.size() && bits > 0; ++i) {
            const unsigned take = std::min(bits, 8U);
            const auto mask = static_cast<std::uint8_t>(0xff << (8 - take));
            if ((a[i] & mask) != (b[i] & mask))
                return false;
            bits -= take;
        }
        return true;
    };
    if (candidate.is_v4())
        return compare(candidate.to_v4().to_bytes(), address.to_v4().to_bytes());
    return compare(candidate.to_v6().to_bytes(), address.to_v6().to_bytes());
}

void addAddress(int interfaceIndex, const Prefix &address)
{
    ifaddrmsg body{};
    body.ifa_family = familyOf(address.address);
    body.ifa_prefixlen = static_cast<unsigned char>(address.length);
    body.ifa_index = static_cast<unsigned>(interfaceIndex);
    // NLM_F_REPLACE lets the call succeed when the address is already on the interface.
    Request request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, &body, sizeof body);
    request.address(IFA_LOCAL, address.address);
    request.address(IFA_ADDRESS, address.address);
    Socket socket;
    expect(socket.exchange(request), "address " + address.toString());
}

void setLinkUp(int interfaceIndex, unsigned mtu)
{
    ifinfomsg body{};
    body.ifi_family = AF_UNSPEC;
    body.ifi_index = interfaceIndex;
    // ifi_change selects which flags the kernel changes, so only IFF_UP is set and other flags
    // stay as they are.
    body.ifi_flags = IFF_UP;
    body.ifi_change = IFF_UP;
    Request request(RTM_NEWLINK, 0, &body, sizeof body);
    request.attribute32(IFLA_MTU, mtu);
    Socket socket;
    expect(socket.exchange(request), "bringing the device up");
}

void addRoute(const Route &route)
{
    // NLM_F_REPLACE overwrites a route with the same key, so adding it again succeeds.
    auto request = routeRequest(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE, route);
    Socket socket;
    expect(socket.exchange(request), "route " + route.prefix.toString());
}

void removeRoute(const Route &route)
{
    auto request = routeRequest(RTM_DELROUTE, 0, route);
    Socket socket;
    expect(socket.exchange(request), "removing route " + route.prefix.toString(), true);
}

void addRule(const Rule &rule)
{
    // NLM_F_EXCL makes the kernel refuse an identical rule with EEXIST instead of adding a second
    // copy, and that answer counts as success below.
    auto request = ruleRequest(RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL, rule);
    Socket socket;
    const int answer = socket.exchange(request);
    expect(answer == -EEXIST ? 0 : answer, "policy rule " + std::to_string(rule.priority));
}

void removeRule(const Rule &rule)
{
    auto request = ruleRequest(RTM_DELRULE, 0, rule);
    Socket socket;
    expect(socket.exchange(request), "removing policy rule " + std::to_string(rule.priority), true);
}

void flushTable(bool v6, std::uint32_t table)
{
    rtmsg body{};
    body.rtm_family = v6 ? AF_INET6 : AF_INET;
    // This dumps every route of the family, and the filtering down to `table` happens here rather
    // than in the kernel.
    Request dumpRequest(RTM_GETROUTE, NLM_F_DUMP, &body, sizeof body);
    std::vector<Route> found;
    Socket socket;
    socket.dump(dumpRequest, [&](const nlmsghdr &message) {
        if (message.nlmsg_type != RTM_NEWROUTE)
            return;
        const auto *route = reinterpret_cast<const rtmsg *>(NLMSG_DATA(&message));
        Route entry;
        entry.prefix.length = route->rtm_dst_len;
        // A route without RTA_DST, such as the default route with length 0, keeps the unspecified
        // address.
        entry.prefix.address =
            v6 ? asio::ip::address(asio::ip::address_v6::any()) : asio::ip::address(asio::ip::address_v4::any());
        // rtm_table holds only 8 bits, so RTA_TABLE, when present, overrides it with the full
        // number.
        std::uint32_t routeTable = route->rtm_table;
        int length = static_cast<int>(RTM_PAYLOAD(&message));
        for (const auto *attribute = RTM_RTA(route); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_TABLE)
                std::memcpy(&routeTable, RTA_DATA(attribute), sizeof routeTable);
            else if (attribute->rta_type == RTA_OIF)
                std::memcpy(&entry.interfaceIndex, RTA_DATA(attribute), sizeof entry.interfaceIndex);
            else if (attribute->rta_type == RTA_DST && v6 && RTA_PAYLOAD(attribute) == 16) {
                asio::ip::address_v6::bytes_type bytes;
                std::memcpy(bytes.data(), RTA_DATA(attribute), bytes.size());
                entry.prefix.address = asio::ip::address_v6(bytes);
            } else if (attribute->rta_type == RTA_DST && !v6 && RTA_PAYLOAD(attribute) == 4) {
                asio::ip::address_v4::bytes_type bytes;
                std::memcpy(bytes.data(), RTA_DATA(attribute), bytes.size());
                entry.prefix.address = asio::ip::address_v4(bytes);
            }
        }
        entry.table = routeTable;
        if (routeTable == table)
            found.push_back(entry);
    });
    // Routes are removed only after the dump has been read to its end, each through its own
    // socket, and a route already gone is not an error.
    for (const auto &route : found)
        removeRoute(route);
}

bool reportsIpv4SegmentLimit(int interfaceIndex)
{
    // IFLA_GSO_IPV4_MAX_SIZE, younger than the headers this may be built with.
    constexpr unsigned short gsoIpv4MaxSize = 63;
    ifinfomsg body{};
    body.ifi_family = AF_UNSPEC;
    body.ifi_index = interfaceIndex;
    Request request(RTM_GETLINK, 0, &body, sizeof body);
    bool reported = false;
    // Any netlink failure, including an unknown interface index, is reported as false.
    try {
        Socket socket;
        // The request names one link without NLM_F_DUMP, so one RTM_NEWLINK answer arrives and
        // then the acknowledgement ends the read.
        socket.dump(request, [&](const nlmsghdr &message) {
            if (message.nlmsg_type != RTM_NEWLINK)
                return;
            int length = static_cast<int>(IFLA_PAYLOAD(&message));
            for (const auto *attribute = IFLA_RTA(NLMSG_DATA(&message)); RTA_OK(attribute, length);
                 attribute = RTA_NEXT(attribute, length))
                reported = reported || attribute->rta_type == gsoIpv4MaxSize;
        });
    } catch (const system_error &) {
        return false;
    }
    return reported;
}

} // namespace tamsk::net::netlink
