/*
 * Checks that LineSplitter turns chunks of bytes into lines and hands each complete line to its
 * callback without the line feed and one carriage return before it. Each case feeds its chunks in
 * order, optionally calls finish, and compares the collected lines. Lines may span chunk
 * boundaries, including inside a multi-byte UTF-8 character. Invalid UTF-8 ends the output for
 * good.
 */
#include "hub/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using helper::hub::LineSplitter;

// One table row: the name becomes the test suffix, the chunks are fed in order, endOfStream
// decides whether finish is called, and lines is the expected callback output.
struct SplitCase
{
    const char *name;
    std::vector<std::string> chunks;
    bool endOfStream;
    std::vector<std::string> lines;
};

class LineSplitterTest : public testing::TestWithParam<SplitCase>
{
};

TEST_P(LineSplitterTest, CutsLines)
{
    const SplitCase &c = GetParam();
    std::vector<std::string> lines;
    // Each view is copied into an owned string so the whole output can be compared at the end.
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
    for (const std::string &chunk : c.chunks)
        splitter.feed(chunk);
    // Without finish a trailing partial line stays held; "a\nb" yields only "a".
    if (c.endOfStream)
        splitter.finish();
    EXPECT_EQ(lines, c.lines);
}

// "a\r\r\n" gives "a\r" because just one carriage return goes with the feed. An invalid line,
// including an encoded surrogate, suppresses itself and every later line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitterTest,
    testing::Values(SplitCase{"crlf", {"x\r\ny\n"}, true, {"x", "y"}},
                    SplitCase{"partialLastLineKeepsItsCarriageReturn", {"z\r"}, true, {"z\r"}},
                    SplitCase{"partialLineWaitsForTheEnd", {"a\nb"}, false, {"a"}},
                    SplitCase{"onlyOneCarriageReturnGoes", {"a\r\r\n"}, true, {"a\r"}},
                    SplitCase{"emptyLines", {"\n\r\n\n"}, true, {"", "", ""}},
                    SplitCase{"lineAcrossChunks", {"ab", "c\r", "\nd"}, true, {"abc", "d"}},
                    SplitCase{"multiByteAcrossChunks", {"\xc3", "\xa9t\xc3\xa9\n"}, true, {"\xc3\xa9t\xc3\xa9"}},
                    SplitCase{"invalidUtf8EndsTheStream", {"ok\n\xff bad\nlater\n"}, true, {"ok"}},
                    SplitCase{"invalidPartialLastLine", {"ok\n\xc3"}, true, {"ok"}},
                    SplitCase{"surrogateIsInvalid", {"\xed\xa0\x80\nx\n"}, true, {}},
                    SplitCase{"nothing", {}, true, {}}),
    [](const testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// Once a line is invalid, feed returns false even for valid later input.
TEST(LineSplitter, StopsFeedingAfterAnInvalidLine)
{
    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(splitter.feed("\xfe\n"));
    EXPECT_FALSE(splitter.feed("good\n"));
    splitter.finish();
    EXPECT_TRUE(lines.empty());
}

} // namespace
