#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tamsk::net {

struct TrafficAmount
{
    std::uint64_t up = 0;
    std::uint64_t down = 0;
};

// Process-wide byte totals, kept both for all traffic and for traffic that went through a proxy (the
// statistics that leave DIRECT out).
class TrafficTotals
{
public:
    void add(std::uint64_t up, std::uint64_t down, bool proxied)
    {
        if (up) {
            allUp_.fetch_add(up, std::memory_order_relaxed);
            if (proxied)
                proxyUp_.fetch_add(up, std::memory_order_relaxed);
        }
        if (down) {
            allDown_.fetch_add(down, std::memory_order_relaxed);
            if (proxied)
                proxyDown_.fetch_add(down, std::memory_order_relaxed);
        }
    }

    TrafficAmount total(bool onlyProxied) const
    {
        if (onlyProxied)
            return {proxyUp_.load(std::memory_order_relaxed), proxyDown_.load(std::memory_order_relaxed)};
        return {allUp_.load(std::memory_order_relaxed), allDown_.load(std::memory_order_relaxed)};
    }

    void reset()
    {
        allUp_ = allDown_ = proxyUp_ = proxyDown_ = 0;
    }

private:
    std::atomic<std::uint64_t> allUp_{0};
    std::atomic<std::uint64_t> allDown_{0};
    std::atomic<std::uint64_t> proxyUp_{0};
    std::atomic<std::uint64_t> proxyDown_{0};
};

// The byte counters of one connection ("up": client to target), added to the totals as bytes move.
class TrafficMeter
{
public:
    TrafficMeter(TrafficTotals *totals = nullptr, bool proxied = false) : totals_(totals), proxied_(proxied) {}

    void addUp(std::size_t n)
    {
        up_.fetch_add(n, std::memory_order_relaxed);
        if (totals_)
            totals_->add(n, 0, proxied_);
    }
    void addDown(std::size_t n)
    {
        down_.fetch_add(n, std::memory_order_relaxed);
        if (totals_)
            totals_->add(0, n, proxied_);
    }
    std::uint64_t up() const
    {
        return up_.load(std::memory_order_relaxed);
    }
    std::uint64_t down() const
    {
        return down_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<std::uint64_t> up_{0};
    std::atomic<std::uint64_t> down_{0};
    TrafficTotals *totals_;
    bool proxied_;
};

} // namespace tamsk::net
