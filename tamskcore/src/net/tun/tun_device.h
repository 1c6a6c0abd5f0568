#pragma once

#include "net/io/asio_types.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tamsk::net {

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

    // Completes when a packet can be read.
    virtual awaitable<error_code> waitReadable() = 0;
    // Reads one packet into `buffer` without blocking: its size, 0 when none is waiting.
    virtual std::size_t tryRead(std::span<std::uint8_t> buffer) = 0;
    // Hands one packet to the system (dropped, like on a wire, when it cannot take it).
    virtual void write(std::span<const std::uint8_t> packet) = 0;
    // Removes the device now; a pending wait completes with an error.
    virtual void close() = 0;
};

// Creates the device `name` with `mtu` on `executor` (throws system_error: EPERM without CAP_NET_ADMIN,
// EBUSY when another program holds a device of that name).
std::unique_ptr<TunDevice> openTunDevice(const asio::any_io_executor &executor, const std::string &name, unsigned mtu);

} // namespace tamsk::net
