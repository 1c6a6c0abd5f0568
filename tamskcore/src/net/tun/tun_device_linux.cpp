#include "net/tun/tun_device.h"

#include "net/tun/netlink.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamsk::net {

namespace {

class LinuxTunDevice final : public TunDevice
{
public:
    LinuxTunDevice(const asio::any_io_executor &executor, int fd, std::string name, unsigned mtu)
        : descriptor_(executor, fd), name_(std::move(name)), index_(static_cast<int>(::if_nametoindex(name_.c_str()))),
          mtu_(mtu)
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

    awaitable<error_code> waitReadable() override
    {
        auto [ec] = co_await descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, asTuple);
        co_return ec;
    }

    std::size_t tryRead(std::span<std::uint8_t> buffer) override
    {
        for (;;) {
            const auto count = ::read(descriptor_.native_handle(), buffer.data(), buffer.size());
            if (count > 0)
                return static_cast<std::size_t>(count);
            if (count < 0 && errno == EINTR)
                continue;
            return 0;
        }
    }

    void write(std::span<const std::uint8_t> packet) override
    {
        while (::write(descriptor_.native_handle(), packet.data(), packet.size()) < 0 && errno == EINTR) {
        }
    }

    void close() override
    {
        error_code ignored;
        descriptor_.close(ignored);
    }

private:
    asio::posix::stream_descriptor descriptor_;
    std::string name_;
    int index_;
    unsigned mtu_;
};

} // namespace

std::unique_ptr<TunDevice> openTunDevice(const asio::any_io_executor &executor, const std::string &name, unsigned mtu)
{
    if (name.empty() || name.size() >= IFNAMSIZ)
        throw system_error(asio::error::invalid_argument, "device name \"" + name + "\"");
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw system_error(error_code(errno, asio::error::get_system_category()), "/dev/net/tun");
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, name.data(), name.size());
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        const int error = errno;
        ::close(fd);
        throw system_error(error_code(error, asio::error::get_system_category()), "creating device \"" + name + "\"");
    }
    auto device = std::make_unique<LinuxTunDevice>(executor, fd, request.ifr_name, mtu);
    netlink::setLinkUp(device->interfaceIndex(), mtu);
    return device;
}

} // namespace tamsk::net
