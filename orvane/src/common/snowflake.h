#pragma once

#include <cstdint>
#include <functional>

// 64-bit ids that increase strictly within one generator: milliseconds since 2024-01-01T00:00:00Z in bits 22
// and up, the worker id in bits 12 to 21 and a per-millisecond sequence in bits 0 to 11.
class Snowflake
{
public:
    using Clock = std::function<std::int64_t()>; // milliseconds since the Unix epoch

    static constexpr std::int64_t epoch = 1704067200000;
    static constexpr std::int64_t workerId = 1;
    static constexpr std::int64_t sequenceMask = 0xFFF;

    explicit Snowflake(Clock clock = systemMilliseconds);

    // Throws std::invalid_argument when the clock went back behind the last id; the generator is unchanged then.
    std::int64_t id();

    static std::int64_t systemMilliseconds();

private:
    Clock m_clock;
    std::int64_t m_lastTimestamp = -1;
    std::int64_t m_sequence = 0;
};

// The generator of the calling thread: each thread, like each background worker, has its own.
Snowflake &snowflake();
