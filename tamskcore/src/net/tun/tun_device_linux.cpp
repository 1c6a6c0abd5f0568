/*
 * Opens a Linux TUN device through /dev/net/tun and wraps its descriptor in an asio stream
 * descriptor, so the stack can wait for readability and then read packets without blocking.
 * openTunDevice first asks for vnet headers and falls back to plain packets when the kernel
 * answers EINVAL. Only with headers does it negotiate checksum and segmentation offloads, and only
 * with segmentation does it ask netlink whether large IPv4 segments are read. LinuxTunDevice
 * remembers whether headers are on: tryRead unwraps them and write puts one in front of every
 * packet. The link is set up with its MTU before the device is returned.
 */
#include "net/tun/tun_device.h"

#include "net/tun/netlink.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tamsk::net {

namespace {

class LinuxTunDevice final : public TunDevice
{
public:
    // The index is looked up once, by name; if_nametoindex gives 0 when no interface has that
    // name.
    LinuxTunDevice(const asio::any_io_executor &executor, int fd, std::string name, unsigned mtu, bool headers,
                   TunOffloads offloads)
        : descriptor_(executor, fd), name_(std::move(name)), index_(static_cast<int>(::if_nametoindex(name_.c_str()))),
          mtu_(mtu), headers_(headers), offloads_(offloads)
    {
    }

    const std::string &name() const override
    {
        return name_;
    }
    int interfaceIndex() const override
    {
        return index_;
    }
    unsigned mtu() const override
    {
        return mtu_;
    }
    TunOffloads offloads() const override
    {
        return offloads_;
    }

    awaitable<error_code> waitReadable() override
    {
        // asTuple hands back the error instead of throwing, so a closed descriptor comes out as a
        // nonzero code and ends the caller's loop.
        auto [ec] = co_await descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, asTuple);
        co_return ec;
    }

    std::optional<vnet::ReceivedPacket> tryRead(std::span<std::uint8_t> buffer) override
    {
        // The loop retries after EINTR and after a packet whose vnet header does not unwrap; that
        // packet is dropped and the next one read. On the nonblocking descriptor an empty queue
        // gives EAGAIN, which ends it with nullopt, as does a zero-length read.
        for (;;) {
            const auto count = ::read(descriptor_.native_handle(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return std::nullopt;
            const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(count));
            if (!headers_)
                return vnet::ReceivedPacket{bytes};
            if (auto packet = vnet::unwrap(bytes))
                return packet;
        }
    }

    bool write(std::span<const std::span<const std::uint8_t>> pieces, const vnet::Header &offload) override
    {
        std::array<std::uint8_t, vnet::headerSize> header;
        // iovecs_ is a member reused by every write to keep its capacity, so two writes must not
        // run on one device at the same time.
        iovecs_.clear();
        if (headers_) {
            vnet::write(header, offload);
            iovecs_.push_back({header.data(), header.size()});
        }
        for (const auto &piece : pieces)
            iovecs_.push_back({const_cast<std::uint8_t *>(piece.data()), piece.size()});
        for (;;) {
            // One writev call carries the header and all pieces, and the device takes each write
            // as one packet.
            if (::writev(descriptor_.native_handle(), iovecs_.data(), static_cast<int>(iovecs_.size())) >= 0)
                return true;
            // Any error other than EINTR, such as EAGAIN when the device's queue is full, drops
            // the packet.
            if (errno != EINTR)
                return false;
        }
    }

    void close() override
    {
        // The close error is ignored; a pending async_wait then completes with operation_aborted.
        error_code ignored;
        descriptor_.close(ignored);
    }

private:
    asio::posix::stream_descriptor descriptor_;
    std::string name_;
    int index_;
    unsigned mtu_;
    bool headers_; // every packet behind a vnet header
    TunOffloads offloads_;
    std::vector<iovec> iovecs_;
};

// TUNSETIFF with `flags`: 0 or the error.
int attach(int fd, ifreq &request, int flags)
{
    request.ifr_flags = static_cast<short>(flags);
    // Gives errno so that the caller can tell EINVAL (no vnet headers) from other failures.
    return ::ioctl(fd, TUNSETIFF, &request) == 0 ? 0 : errno;
}

// Asks for what the kernel may hand over and take: packets with open checksums and large TCP segments, else the
// open checksums alone, else nothing.
TunOffloads negotiateOffloads(int fd)
{
    // The whole set is asked for at once; if the kernel refuses it, checksum offload alone is
    // tried. largeIpv4Segments stays false here and is filled in by openTunDevice.
    if (::ioctl(fd, TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6) == 0)
        return {true, true};
    if (::ioctl(fd, TUNSETOFFLOAD, TUN_F_CSUM) == 0)
        return {true, false};
    return {};
}

} // namespace

std::unique_ptr<TunDevice> openTunDevice(const asio::any_io_executor &executor, const std::string &name, unsigned mtu)
{
    // IFNAMSIZ counts the terminating NUL, so a name may have at most IFNAMSIZ - 1 characters; the
    // zeroed ifreq then keeps the copied name terminated.
    if (name.empty() || name.size() >= IFNAMSIZ)
        throw system_error(asio::error::invalid_argument, "device name \"" + name + "\"");
    // O_NONBLOCK lets tryRead's read return EAGAIN rather than block, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw system_error(error_code(errno, asio::error::get_system_category()), "/dev/net/tun");
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    int error = attach(fd, request, IFF_TUN | IFF_NO_PI | IFF_VNET_HDR);
    // Taken before the fallback: headers are on only when the first attach succeeded.
    const bool headers = error == 0;
    // Other errors, such as EPERM or EBUSY, are not retried.
    if (error == EINVAL) // a kernel without vnet headers: plain packets
        error = attach(fd, request, IFF_TUN | IFF_NO_PI);
    if (error != 0) {
        ::close(fd);
        throw system_error(error_code(error, asio::error::get_system_category()), "creating device \"" + name + "\"");
    }
    auto offloads = headers ? negotiateOffloads(fd) : TunOffloads{};
    if (offloads.segmentation)
        offloads.largeIpv4Segments =
            netlink::reportsIpv4SegmentLimit(static_cast<int>(::if_nametoindex(request.ifr_name)));
    // From here the device owns the descriptor, and destroying it closes it.
    auto device = std::make_unique<LinuxTunDevice>(executor, fd, request.ifr_name, mtu, headers, offloads);
    // If setLinkUp throws, the unique_ptr destroys the device and with it the descriptor.
    netlink::setLinkUp(device->interfaceIndex(), mtu);
    return device;
}

} // namespace tamsk::net
