#include "common/text.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

using tamsk::urlForLog;
using tamsk::validUtf8;

TEST(WellFormedUtf8, AcceptsWhatAStrictDecoderAccepts)
{
    const struct
    {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"{\"a\":1}", true},
        {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", true}, // two, three and four bytes
        {"\xf4\x8f\xbf\xbf", true},                     // the highest code point
        {"\x80", false},                                // a stray continuation byte
        {"\xc0\xaf", false},                            // overlong, two bytes
        {"\xe0\x80\xaf", false},                        // overlong, three bytes
        {"\xf0\x80\x80\xaf", false},                    // overlong, four bytes
        {"\xed\xa0\x80", false},                        // a surrogate
        {"\xf4\x90\x80\x80", false},                    // above U+10FFFF
        {"\xe4\xb8", false},                            // cut short
        {"\xe4\x41\x41", false},                        // a missing continuation byte
        {"\xff", false},                                // not a lead byte
    };
    for (const auto &c : cases)
        EXPECT_EQ(text::isWellFormedUtf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

TEST(ValidUtf8, KeepsUtf8AndReplacesEverythingElse)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"香港-01 \xF0\x9F\x87\xAD\xF0\x9F\x87\xB0", "香港-01 \xF0\x9F\x87\xAD\xF0\x9F\x87\xB0"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // cut short
    };
    for (const auto &c : cases)
        EXPECT_EQ(validUtf8(c.in), c.out);
}

TEST(UrlForLog, LeavesOutQueryFragmentAndUserInformation)
{
    EXPECT_EQ(urlForLog("https://user:secret@geo.example:8443/geoip.dat?token=abc#x"),
              "https://geo.example:8443/geoip.dat");
    EXPECT_EQ(urlForLog("http://geo.example/files/asn.mmdb"), "http://geo.example/files/asn.mmdb");
    EXPECT_EQ(urlForLog("http://a@b.example?k=v"), "http://b.example");
    EXPECT_EQ(urlForLog("http://geo.example/path@v2/file"), "http://geo.example/path@v2/file");
}
