/*
 * Checks parseStartParams, which returns either StartParams or an error message string. Accepted
 * bodies are compared field by field, and refused ones must give the exact message, including the
 * line and column where reading stopped. A body is either an object with path, arg and an optional
 * secret in any order, or a two-element array of path and arg.
 */
#include "hub/start_params.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using helper::hub::parseStartParams;
using helper::hub::StartParams;

// One body that must be accepted, with the fields it must yield. name becomes the generated test
// name, so it has to be a unique identifier.
struct AcceptedCase
{
    const char *name;
    std::string body;
    std::string path;
    std::string arg;
    // Empty when the body has no secret member.
    std::optional<std::string> secret;
};

class AcceptedBody : public testing::TestWithParam<AcceptedCase>
{
};

TEST_P(AcceptedBody, YieldsItsParams)
{
    const AcceptedCase &c = GetParam();
    const auto parsed = parseStartParams(c.body);
    // The streamed message is evaluated only when the assertion fails, which is exactly when the
    // variant holds the string, so std::get cannot throw here.
    ASSERT_TRUE(std::holds_alternative<StartParams>(parsed)) << std::get<std::string>(parsed);
    const StartParams &params = std::get<StartParams>(parsed);
    EXPECT_EQ(params.path, c.path);
    EXPECT_EQ(params.arg, c.arg);
    EXPECT_EQ(params.secret, c.secret);
}

// Members other than path, arg and secret are skipped whatever they hold, even nested or repeated.
// An escaped backslash in an array path comes through as a single one, and 65535 is still an
// accepted arg.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedBody,
    testing::Values(
        AcceptedCase{"object", R"({"path":"/a/TamskCore","arg":"41234"})", "/a/TamskCore", "41234", std::nullopt},
        AcceptedCase{"anyOrder", R"({"arg":"1","path":"p"})", "p", "1", std::nullopt},
        AcceptedCase{"withSecret", R"({"path":"p","arg":"65535","secret":"s3"})", "p", "65535", "s3"},
        AcceptedCase{"extraMembersIgnored", R"({"x":{"path":[1,{"arg":2}]},"path":"p","arg":"2","y":null})", "p", "2",
                     std::nullopt},
        AcceptedCase{"duplicateExtraMember", R"({"x":1,"x":2,"path":"p","arg":"2"})", "p", "2", std::nullopt},
        AcceptedCase{"array", R"([ "C:\\Core\\TamskCore.exe" , "8080" ])", "C:\\Core\\TamskCore.exe", "8080",
                     std::nullopt},
        AcceptedCase{"whitespace", " \n{ \"path\" : \"p\" ,\n \"arg\" : \"9\" }\n", "p", "9", std::nullopt}),
    [](const testing::TestParamInfo<AcceptedCase> &info) { return std::string(info.param.name); });

// A body that must be refused, and the exact message expected for it.
struct RefusedCase
{
    const char *name;
    std::string body;
    std::string message;
};

class RefusedBody : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedBody, GivesTheReadersMessage)
{
    const RefusedCase &c = GetParam();
    const auto parsed = parseStartParams(c.body);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), c.message);
}

// The column is that of the last character read. In missingArg, column 12 is the closing brace of
// the 12-character body, and in argNotAString, column 23 is the last digit of 41234. A missing
// field is reported at the object's end, path before arg, and a duplicate at the end of its
// repeated key. arg must be a decimal string from 1 to 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBody,
    testing::Values(
        RefusedCase{"missingArg", R"({"path":"p"})", "missing field `arg` at line 1 column 12"},
        RefusedCase{"missingPath", R"({"arg":"1"})", "missing field `path` at line 1 column 11"},
        RefusedCase{"missingBoth", "{}", "missing field `path` at line 1 column 2"},
        RefusedCase{"duplicatePath", R"({"path":"a","path":"b","arg":"1"})",
                    "duplicate field `path` at line 1 column 18"},
        RefusedCase{"duplicateArgOnLineTwo", "{\"arg\":\"1\",\n\"arg\":\"2\",\"path\":\"p\"}",
                    "duplicate field `arg` at line 2 column 5"},
        RefusedCase{"shortArray", R"(["p"])",
                    "invalid length 1, expected struct StartParams with 2 elements at line 1 "
                    "column 5"},
        RefusedCase{"emptyArray", "[]",
                    "invalid length 0, expected struct StartParams with 2 elements at line 1 "
                    "column 2"},
        RefusedCase{"longArray", R"(["p","1","x"])", "trailing characters at line 1 column 12"},
        RefusedCase{"number", "42", "invalid type: integer `42`, expected struct StartParams at line 1 column 2"},
        RefusedCase{"string", R"("p")", "invalid type: string \"p\", expected struct StartParams at line 1 column 3"},
        RefusedCase{"null", "null", "invalid type: null, expected struct StartParams at line 1 column 4"},
        RefusedCase{"argNotAString", R"({"path":"p","arg":41234})",
                    "invalid type: integer `41234`, expected a string at line 1 column 23"},
        RefusedCase{"pathIsAnObject", R"({"path":{},"arg":"1"})",
                    "invalid type: map, expected a string at line 1 column 9"},
        RefusedCase{"arrayElementNotAString", R"(["p",true])",
                    "invalid type: boolean `true`, expected a string at line 1 column 9"},
        RefusedCase{"argNotAPort", R"({"path":"p","arg":"abc"})",
                    "invalid value: string \"abc\", expected a decimal port from 1 to 65535 at line 1 column 23"},
        RefusedCase{"argZero", R"({"path":"p","arg":"0"})",
                    "invalid value: string \"0\", expected a decimal port from 1 to 65535 at line 1 column 21"},
        RefusedCase{"argTooLarge", R"(["p","65536"])",
                    "invalid value: string \"65536\", expected a decimal port from 1 to 65535 at line 1 column 12"},
        RefusedCase{"argWithOption", R"(["p","1 --config=x"])",
                    "invalid value: string \"1 --config=x\", expected a decimal port from 1 to 65535 at line 1 "
                    "column 19"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// Malformed JSON: the reader's own texts, with the position.
TEST(StartParamsSyntax, NamesThePositionOfMalformedJson)
{
    // Covers empty input, an unclosed object, text after a complete object, single quotes and a
    // missing comma. Each must name a position and none may carry the exception tag.
    for (const char *body : {"", "{", "{\"path\":\"p\",\"arg\":\"1\"} x", "{'path':1}", "[\"p\" \"1\"]"}) {
        const auto parsed = parseStartParams(body);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << body;
        const std::string &message = std::get<std::string>(parsed);
        EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
        EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
    }
}

TEST(StartParamsSyntax, RejectsASecretHoldingNul)
{
    // The body is well-formed JSON; the escaped NUL in the secret alone must make it refused.
    EXPECT_TRUE(std::holds_alternative<std::string>(parseStartParams(R"({"path":"p","arg":"1","secret":"a\u0000b"})")));
}

} // namespace
