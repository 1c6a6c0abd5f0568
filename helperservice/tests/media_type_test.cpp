/*
 * Checks isJsonMediaType against a table of media type strings, each paired with the expected
 * answer.
 */
#include "hub/media_type.h"

#include <gtest/gtest.h>

namespace {

class JsonMediaType : public testing::TestWithParam<std::pair<const char *, bool>>
{
};

TEST_P(JsonMediaType, IsRecognised)
{
    // Streaming the input string names the failing case in the assertion message.
    EXPECT_EQ(helper::hub::isJsonMediaType(GetParam().first), GetParam().second) << GetParam().first;
}

// Type and subtype compare case-insensitively and must be exactly application/json. They may be
// followed by ';' and parameters, and a bare trailing ';' is accepted. A parameter without '=',
// trailing text after a space, a suffixed subtype, or a missing type or subtype is rejected.
INSTANTIATE_TEST_SUITE_P(Cases, JsonMediaType,
                         testing::Values(std::pair{"application/json", true}, std::pair{"Application/JSON", true},
                                         std::pair{"application/json; charset=utf-8", true},
                                         std::pair{"application/json;charset=\"UTF-8\"", true},
                                         std::pair{"application/json;", true}, std::pair{"text/plain", false},
                                         std::pair{"application/jsonx", false},
                                         std::pair{"application/vnd.api+json", false},
                                         std::pair{"application/json x", false}, std::pair{"application", false},
                                         std::pair{"", false}, std::pair{"/json", false},
                                         std::pair{"application/json; charset", false}));

} // namespace
