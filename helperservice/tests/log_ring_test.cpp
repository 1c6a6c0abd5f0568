/*
 * Checks LogRing: each pushed entry gains a trailing line feed, joined puts another line feed
 * between entries, and only the newest hundred entries are kept.
 */
#include "hub/log_ring.h"

#include <gtest/gtest.h>

namespace {

using helper::hub::LogRing;

TEST(LogRing, EmptyRingJoinsToNothing)
{
    EXPECT_EQ(LogRing().joined(), "");
}

TEST(LogRing, EntriesEndInLineFeedsAndAreJoinedByLineFeeds)
{
    LogRing ring;
    ring.push("a");
    ring.push("b");
    EXPECT_EQ(ring.joined(), "a\n\nb\n");
}

TEST(LogRing, KeepsTheLastHundredLines)
{
    LogRing ring;
    for (int i = 1; i <= 101; ++i)
        ring.push("line " + std::to_string(i));
    const std::vector<std::string> entries = ring.entries();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front(), "line 2\n");
    EXPECT_EQ(entries.back(), "line 101\n");
}

} // namespace
