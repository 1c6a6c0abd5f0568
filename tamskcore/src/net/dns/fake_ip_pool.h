#pragma once

#include "net/io/asio_types.h"

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamsk::net {

// The addresses handed out for names in fake-IP mode, from one IPv4 range ("198.18.0.1/16"). Each name keeps
// its address while it is in use; when the range is exhausted the least recently used name gives its address
// up. The reverse map tells which name a connection to a fake address meant. Thread-safe.
class FakeIpPool
{
public:
    // Null for a range that is not IPv4 "address/prefix" with room for at least one address.
    static std::shared_ptr<FakeIpPool> create(std::string_view range);

    FakeIpPool(std::uint32_t network, std::uint32_t mask, std::uint32_t gateway);
    FakeIpPool(const FakeIpPool &) = delete;
    FakeIpPool &operator=(const FakeIpPool &) = delete;

    // The address of `name` (lower case), taking a new one when it has none.
    asio::ip::address_v4 addressOf(const std::string &name);
    // The name behind a fake address; nullopt when it is not one handed out (or no longer).
    std::optional<std::string> nameOf(const asio::ip::address &address);
    // Whether the address lies in the range (handed out or not).
    bool contains(const asio::ip::address &address) const;
    bool sameRange(const FakeIpPool &other) const
    {
        return network_ == other.network_ && mask_ == other.mask_ && gateway_ == other.gateway_;
    }
    // How many addresses can be handed out at once.
    std::size_t capacity() const;

private:
    struct Lease
    {
        std::string name;
        std::uint32_t address;
    };
    using Order = std::list<Lease>;

    std::uint32_t network_;
    std::uint32_t mask_;
    std::uint32_t gateway_; // the range's own address, never handed out
    std::uint32_t first_;   // after the network address
    std::uint32_t last_;    // before the broadcast address
    mutable std::mutex mutex_;
    std::uint32_t next_; // the next never-used address
    Order order_;        // most recently used first
    std::unordered_map<std::string, Order::iterator> byName_;
    std::unordered_map<std::uint32_t, Order::iterator> byAddress_;
};

} // namespace tamsk::net
