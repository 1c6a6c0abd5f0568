/*
 * Builds ids from an injectable millisecond clock, so tests can drive time. id keeps the last
 * timestamp and sequence between calls, and snowflake gives each thread a separate generator.
 */
#include "common/snowflake.h"

#include <chrono>
#include <stdexcept>
#include <string>

Snowflake::Snowflake(Clock clock) : m_clock(std::move(clock)) {}

std::int64_t Snowflake::systemMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t Snowflake::id()
{
    std::int64_t now = m_clock();
    if (now < m_lastTimestamp) {
        throw std::invalid_argument("Clock moved backwards. Refusing to generate id for " +
                                    std::to_string(m_lastTimestamp - now) + " milliseconds");
    }
    if (now == m_lastTimestamp) {
        m_sequence = (m_sequence + 1) & sequenceMask;
        if (m_sequence == 0) {
            // 4096 ids in this millisecond already: spin until the clock moves on.
            while (now <= m_lastTimestamp) {
                now = m_clock();
            }
        }
    } else {
        // A new millisecond restarts the sequence at 0.
        m_sequence = 0;
    }
    m_lastTimestamp = now;
    // For example, 5 ms past epoch with sequence 3 gives (5 << 22) | (1 << 12) | 3 = 20975619.
    return ((now - epoch) << 22) | (workerId << 12) | m_sequence;
}

Snowflake &snowflake()
{
    thread_local Snowflake generator;
    return generator;
}
