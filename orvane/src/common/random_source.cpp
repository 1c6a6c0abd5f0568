/*
 * Gives each thread its own 64-bit Mersenne Twister, seeded on first use from eight random_device
 * draws.
 */
#include "common/random_source.h"

std::mt19937_64 &randomEngine()
{
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}
