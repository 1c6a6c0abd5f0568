#include "link/line_framer.h"

#include <gtest/gtest.h>

using tamsk::link::LineFramer;

namespace {

std::vector<std::string> drain(LineFramer &framer)
{
    std::vector<std::string> out;
    while (auto frame = framer.next())
        out.push_back(frame->line ? *frame->line : "<dropped " + std::to_string(frame->droppedBytes) + ">");
    return out;
}

} // namespace

TEST(LineFramer, SplitsAcrossChunksAndTrims)
{
    LineFramer framer(100);
    framer.feed("{\"a\":1}\r\n  {\"b\"");
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"{\"a\":1}"}));
    framer.feed(":2}\n\n\n{\"c\":3}\n");
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"{\"b\":2}", "{\"c\":3}"}));
}

TEST(LineFramer, DropsAnOversizedLineAndGoesOn)
{
    LineFramer framer(10);
    framer.feed("short\n");
    framer.feed(std::string(8, 'x'));
    framer.feed(std::string(8, 'y'));
    framer.feed("zz\nnext\n");
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"short", "<dropped 18>", "next"}));
    framer.feed("exactly-10\n");
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"exactly-10"}));
}
