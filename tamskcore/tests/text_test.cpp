#include "common/text.h"

#include <gtest/gtest.h>

using tamsk::urlForLog;
using tamsk::validUtf8;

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
