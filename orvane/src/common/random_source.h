#pragma once

#include <random>

// The pseudo-random engine behind ids, UUIDs and test texts: one engine per thread, seeded once from
// std::random_device. Re-seeding from the clock on every call would hand out the same values to two calls
// within the same clock tick. Nothing drawn here serves security.
std::mt19937_64 &randomEngine();
