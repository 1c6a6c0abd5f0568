/*
 * Table-driven tests of LineFramer: each case feeds its chunks in order and records every finished
 * line and every overlong report in one sequence, then compares that sequence and the unfinished
 * rest left in pending(). The cases cover lines split across chunks, empty lines, carriage returns
 * under both line-end modes, a line of exactly the limit, and overlong lines reported once and
 * skipped up to the next line end.
 */
#include "framing/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using framing::LineFramer;

struct FramingCase
{
    // Also used as the generated test name, so each one must be unique and usable as an
    // identifier.
    const char *name;
    LineFramer::LineEnds ends;
    std::size_t maxLineBytes;
    std::vector<std::string> chunks;
    // The lines in order, "<overlong>" where a line passed the limit; then the unfinished rest.
    std::vector<std::string> events;
    std::string pending;
};

class LineFramerTest : public testing::TestWithParam<FramingCase>
{
};

TEST_P(LineFramerTest, CutsTheStream)
{
    const FramingCase &c = GetParam();
    LineFramer framer(c.maxLineBytes, c.ends);
    // One vector for both callbacks keeps lines and overlong reports in the order they happened.
    std::vector<std::string> events;
    for (const std::string &chunk : c.chunks)
        framer.feed(
            chunk, [&](std::string_view line) { events.emplace_back(line); },
            [&] { events.emplace_back("<overlong>"); });
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(framer.pending(), c.pending);
}

constexpr auto lf = LineFramer::LineEnds::lf;
constexpr auto lfOrCr = LineFramer::LineEnds::lfOrCr;

// With lfOrCr, CR and LF each end a line, so "a\r\n" yields "a" and then an empty line; with a
// limit of 10, the 8, 8 and 2 bytes before "\n" make 18 and are reported once.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFramerTest,
    testing::Values(
        FramingCase{"linesAcrossChunks", lf, 100, {"{\"a\":1}\n{\"b\"", ":2}\n{"}, {"{\"a\":1}", "{\"b\":2}"}, "{"},
        FramingCase{"emptyLinesHandedOn", lf, 100, {"\n\na\n"}, {"", "", "a"}, ""},
        FramingCase{"crStaysInALfLine", lf, 100, {"a\r\nb\rc\n"}, {"a\r", "b\rc"}, ""},
        FramingCase{"loneCrEndsALineWhenAsked", lfOrCr, 100, {"a\r\nb\rc\n"}, {"a", "", "b", "c"}, ""},
        FramingCase{"lineOfTheLimitKept", lf, 10, {"exactly-10\n"}, {"exactly-10"}, ""},
        FramingCase{"overlongLineReportedOnceAndSkipped",
                    lf,
                    10,
                    {"short\n", std::string(8, 'x'), std::string(8, 'y'), "zz\nnext\n"},
                    {"short", "<overlong>", "next"},
                    ""},
        FramingCase{"overlongUnfinishedLineReportedAtOnce", lf, 4, {"a\n12345"}, {"a", "<overlong>"}, ""},
        FramingCase{"overlongLastLineLeavesNothingPending", lf, 4, {"123", "45", "6"}, {"<overlong>"}, ""}),
    [](const testing::TestParamInfo<FramingCase> &info) { return std::string(info.param.name); });

TEST(LineFramer, ResetForgetsTheUnfinishedLine)
{
    LineFramer framer(4);
    std::vector<std::string> lines;
    const auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
    // "12345" passes the limit of 4; reset() clears that state, so the following "ab\n" comes out
    // as a line of its own.
    framer.feed("12345", onLine, [] {});
    framer.reset();
    framer.feed("ab\n", onLine, [] {});
    EXPECT_EQ(lines, std::vector<std::string>{"ab"});
}

} // namespace
