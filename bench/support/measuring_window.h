#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// The bytes per second a running count of received bytes grows by over `seconds`, counted from the end of
// `warmUp`: the streams' set-up and TCP's slow start stay out of the figure.
inline double bytesPerSecond(const std::atomic<std::uint64_t> &received, std::chrono::milliseconds warmUp,
                             double seconds)
{
    using Clock = std::chrono::steady_clock;
    std::this_thread::sleep_for(warmUp);
    auto startBytes = received.load();
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    auto bytes = received.load() - startBytes;
    auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(bytes) / elapsed;
}
