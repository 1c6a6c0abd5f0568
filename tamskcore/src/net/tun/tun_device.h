#pragma once

#include "net/io/asio_types.h"
#include "net/tun/vnet_header.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tamsk::net {

// What the kernel agreed to take from the core (TUNSETOFFLOAD): TCP segments with their checksum left open, and
// TCP segments larger than the MTU that it cuts itself. Either is false where the kernel refused it.
struct TunOffloads
{
    bool checksum = false;
    bool segmentation = false;
    // IPv4 segments beyond 64 KiB, their length field 0: a kernel that makes such segments itself reads them.
    bool largeIpv4Segments = false;
};

// A TUN device: whole IP packets in and out, no link-layer header. The device exists while this object
// does; it goes with the process too (it is never made persistent), so a killed core leaves no device.
//
// Linux: /dev/net/tun (tun_device_linux.cpp). Windows would put a Wintun-style adapter behind the same
// members; see the core's README for why no Windows file is built.
class TunDevice
{
public:
    virtual ~TunDevice() = default;

    virtual const std::string &name() const = 0;
    virtual int interfaceIndex() const = 0;
    virtual unsigned mtu() const = 0;

    virtual TunOffloads offloads() const = 0;

    // Completes when a packet can be read.
    virtual awaitable<error_code> waitReadable() = 0;
    // Reads one packet into `buffer` (readBufferSize long) without blocking; nullopt when none is waiting.
    virtual std::optional<vnet::ReceivedPacket> tryRead(std::span<std::uint8_t> buffer) = 0;
    // Hands one packet, the `pieces` in order, to the system; false when it could not take it (the packet is lost,
    // as on a wire). `offload` asks the kernel for no more than offloads() allows; without it the packet is whole
    // and summed.
    virtual bool write(std::span<const std::span<const std::uint8_t>> pieces, const vnet::Header &offload) = 0;
    void writePacket(std::span<const std::uint8_t> packet)
    {
        write({&packet, 1}, {});
    }
    // Removes the device now; a pending wait completes with an error.
    virtual void close() = 0;
};

// Room for the largest packet a device hands over, with its header.
inline constexpr std::size_t readBufferSize = 65536 + vnet::headerSize;

// Creates the device `name` with `mtu` on `executor` (throws system_error: EPERM without CAP_NET_ADMIN,
// EBUSY when another program holds a device of that name).
std::unique_ptr<TunDevice> openTunDevice(const asio::any_io_executor &executor, const std::string &name, unsigned mtu);

} // namespace tamsk::net
