/*
 * Checks firstPathSegment against a table of request targets. Each pair gives a target and the
 * segment expected back, and a failing case prints its target.
 */
#include "hub/router.h"

#include <gtest/gtest.h>

namespace {

class FirstSegment : public testing::TestWithParam<std::pair<const char *, const char *>>
{
};

TEST_P(FirstSegment, ChoosesTheRouteByTheFirstSegmentAlone)
{
    EXPECT_EQ(helper::hub::firstPathSegment(GetParam().first), GetParam().second) << GetParam().first;
}

// The cases show the segment ends at a slash or a question mark and keeps its case. An absolute
// URL's scheme and authority are skipped, while a bare slash, an asterisk or a URL with no path
// give an empty segment.
INSTANTIATE_TEST_SUITE_P(Cases, FirstSegment,
                         testing::Values(std::pair{"/ping", "ping"}, std::pair{"/ping/", "ping"},
                                         std::pair{"/ping/x?y=1", "ping"}, std::pair{"/ping?x", "ping"},
                                         std::pair{"/pingx", "pingx"}, std::pair{"/PING", "PING"}, std::pair{"/", ""},
                                         std::pair{"*", ""}, std::pair{"http://127.0.0.1:47890/start/a", "start"},
                                         std::pair{"http://127.0.0.1:47890", ""}));

} // namespace
