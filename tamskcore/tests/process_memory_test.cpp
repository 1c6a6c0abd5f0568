// The core's allocator (linked as in TamskCore) hands freed heap back to the system when asked, also blocks
// another thread allocated: what a parsed configuration or ended connections leave behind.
#include "system/process_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace tamsk::sys;

namespace {

constexpr std::size_t blockBytes = 200;
constexpr std::size_t totalBytes = std::size_t{64} << 20;

TEST(ProcessMemory, FreedSmallBlocksGoBackWhenReleased)
{
    releaseFreeMemory();
    const std::uint64_t before = residentBytes();
    ASSERT_GT(before, 0u);

    std::vector<std::unique_ptr<char[]>> blocks(totalBytes / blockBytes);
    std::thread([&] {
        for (auto &block : blocks) {
            block.reset(new char[blockBytes]);
            std::memset(block.get(), 1, blockBytes);
        }
        releaseThreadCache();
    }).join();
    EXPECT_GT(residentBytes(), before + totalBytes / 2);

    blocks.clear();
    blocks.shrink_to_fit();
    releaseFreeMemory();
    EXPECT_LT(residentBytes(), before + totalBytes / 8);
}

} // namespace
