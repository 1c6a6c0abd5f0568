/*
 * Parses an IPv4 range and hands out fake addresses to names in least-recently-used order. One
 * mutex guards a list of leases, most recent first, plus two hash maps of iterators into it, by
 * name and by address. addressOf and nameOf both move the touched lease to the front. Fresh
 * addresses come in order from next_; once those run out, the lease at the back is recycled.
 */
#include "net/dns/fake_ip_pool.h"

#include "net/io/destination.h"

#include <charconv>

namespace tamsk::net {

std::shared_ptr<FakeIpPool> FakeIpPool::create(std::string_view range)
{
    const auto slash = range.find('/');
    if (slash == std::string_view::npos)
        return nullptr;
    error_code ec;
    const auto gateway = asio::ip::make_address_v4(std::string(range.substr(0, slash)), ec);
    int prefix = -1;
    const auto prefixText = range.substr(slash + 1);
    auto [end, parsed] = std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), prefix);
    // A /31 or /32 leaves no address between the network and broadcast addresses, so prefixes
    // above 30 are refused.
    if (ec || parsed != std::errc{} || end != prefixText.data() + prefixText.size() || prefix < 0 || prefix > 30)
        return nullptr;
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
    // The network address, the range's own (gateway) address and the broadcast address are never handed out. A
    // range given by its network address ("198.18.0.0/15") has the TUN device on the address after it.
    const std::uint32_t network = gateway.to_uint() & mask;
    const std::uint32_t own = gateway.to_uint() == network ? network + 1 : gateway.to_uint();
    auto pool = std::make_shared<FakeIpPool>(network, mask, own);
    if (pool->capacity() == 0)
        return nullptr;
    return pool;
}

FakeIpPool::FakeIpPool(std::uint32_t network, std::uint32_t mask, std::uint32_t gateway)
    : network_(network), mask_(mask), gateway_(gateway), first_(network + 1), last_((network | ~mask) - 1),
      next_(first_)
{
}

std::size_t FakeIpPool::capacity() const
{
    const std::size_t span = last_ >= first_ ? last_ - first_ + 1 : 0;
    // Example: a /24 spans .1 to .254, which is 254 addresses; with the gateway inside that span,
    // 253 remain.
    return gateway_ >= first_ && gateway_ <= last_ ? span - 1 : span;
}

bool FakeIpPool::contains(const asio::ip::address &raw) const
{
    auto address = normalizeAddress(raw);
    return address.is_v4() && (address.to_v4().to_uint() & mask_) == network_;
}

asio::ip::address_v4 FakeIpPool::addressOf(const std::string &name)
{
    std::lock_guard lock(mutex_);
    if (auto it = byName_.find(name); it != byName_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return asio::ip::address_v4(it->second->address);
    }
    std::optional<std::uint32_t> fresh;
    // next_ only moves forward and skips the gateway, so each address is handed out fresh at most
    // once.
    while (next_ <= last_ && !fresh) {
        const auto candidate = next_++;
        if (candidate != gateway_)
            fresh = candidate;
    }
    std::uint32_t address = fresh.value_or(0);
    // With the range exhausted, the lease at the back gives up its address; its old name no longer
    // maps to anything, and nameOf returns nullopt for it.
    if (!fresh) {
        auto &oldest = order_.back();
        address = oldest.address;
        byName_.erase(oldest.name);
        byAddress_.erase(address);
        order_.pop_back();
    }
    order_.push_front(Lease{name, address});
    // Both maps point at the same list node, and splice keeps list iterators valid, so reordering
    // never touches the maps.
    byName_.emplace(name, order_.begin());
    byAddress_.emplace(address, order_.begin());
    return asio::ip::address_v4(address);
}

std::optional<std::string> FakeIpPool::nameOf(const asio::ip::address &raw)
{
    // Testing the range first answers foreign addresses without taking the lock.
    if (!contains(raw))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = byAddress_.find(normalizeAddress(raw).to_v4().to_uint());
    if (it == byAddress_.end())
        return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->name;
}

} // namespace tamsk::net
