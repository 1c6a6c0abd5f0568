// Malformed input never stops the core: each case gets an error reply or is dropped, and the core
// keeps answering.
#include "core_fixture.h"

#include <gtest/gtest.h>

using namespace tamsk::testing;

namespace {

void expectStillAnswering(CoreProcess &core)
{
    const auto reply = core.request("getIsInit");
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(reply["method"], "getIsInit");
}

} // namespace

TEST(Robustness, DroppedLinesLeaveTheCoreAnswering)
{
    const std::string cases[] = {
        "this is not json\n",
        "[1,2,3]\n",
        "\"text\"\n",
        "{\"method\":\"getIsInit\",\"data\":null}\n",                    // no id: nobody to answer
        "{\"method\":\"getIsInit\",\"id\":42}\n",                        // id not a text
        "{\"method\":\"getIsInit\",\"id\":\"x\"\n",                      // cut short
        std::string("{\"method\":\"getIsInit\",\"id\":\"\xff\xfe\"}\n"), // not UTF-8
        std::string(200000, '[') + "\n",                                 // deep nesting
        "\n\r\n   \n",                                                   // empty lines
    };
    CoreProcess core;
    for (const auto &line : cases) {
        core.sendRaw(line);
        expectStillAnswering(core);
    }
    const auto diagnostics = core.standardError();
    EXPECT_NE(diagnostics.find("dropped a line"), std::string::npos);
    EXPECT_EQ(diagnostics.find('\xff'), std::string::npos) << "faulty bytes quoted raw on standard error";
}

TEST(Robustness, AnOversizedLineIsDroppedAndReadingGoesOn)
{
    CoreProcess core;
    std::string huge = R"({"method":"getIsInit","id":"huge","data":")";
    huge.append(17u << 20, 'a');
    huge += "\"}\n";
    core.sendRaw(huge);
    expectStillAnswering(core);
    EXPECT_NE(core.standardError().find("longer than the limit"), std::string::npos);
    EXPECT_TRUE(core.takeEvents().empty());
}

TEST(Robustness, RequestsThatCannotBeServedGetErrorReplies)
{
    CoreProcess core;
    core.sendRaw(R"({"id":"no-method"})"
                 "\n");
    const auto noMethod = core.nextMessage(30s);
    ASSERT_TRUE(noMethod);
    EXPECT_EQ((*noMethod)["id"], "no-method");
    EXPECT_EQ((*noMethod)["code"], -1);

    EXPECT_EQ(core.request("getConfig", 42)["code"], -1);
    EXPECT_EQ(core.request("initKelvo", "{not json")["code"], -1);
    EXPECT_EQ(core.request("initKelvo", Json::array())["code"], -1);
    EXPECT_EQ(core.request("getTraffic", "yes")["code"], -1);
    EXPECT_EQ(core.request("asyncTestDelay", Json{{"proxy-name", 5}}.dump())["code"], -1);
    EXPECT_NE(core.textRequest("changeProxy", "[]"), "");
    expectStillAnswering(core);
}

TEST(Robustness, RequestsEndedWithCrLfAreAnswered)
{
    CoreProcess core;
    core.sendRaw("{\"method\":\"getIsInit\",\"data\":null,\"id\":\"crlf\"}\r\n");
    const auto reply = core.nextMessage(30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], "crlf");
}

TEST(Robustness, AnAliasBombIsRefused)
{
    CoreProcess core;
    const auto reply = core.request("getConfig", profilePath("alias_bomb.yaml").string());
    EXPECT_EQ(reply["code"], -1);
    EXPECT_NE(reply["data"].get<std::string>().find("nested aliases"), std::string::npos) << reply.dump();
    EXPECT_NE(core.textRequest("validateConfig", profilePath("alias_bomb.yaml").string()), "");
    expectStillAnswering(core);
}

TEST(Robustness, DeeplyNestedYamlIsRefused)
{
    CoreProcess core;
    const auto path = core.home() / "deep.yaml";
    writeFile(path, "a: " + std::string(5000, '[') + std::string(5000, ']') + "\n");
    const auto reply = core.request("getConfig", path.string());
    EXPECT_EQ(reply["code"], -1);
    writeFile(path, "a: " + std::string(300, '[') + std::string(300, ']') + "\n");
    const auto nested = core.request("getConfig", path.string());
    EXPECT_EQ(nested["code"], -1);
    EXPECT_NE(nested["data"].get<std::string>().find("nests deeper"), std::string::npos) << nested.dump();
    expectStillAnswering(core);
}

TEST(Robustness, AProfileInAnotherEncodingStillGetsAReply)
{
    CoreProcess core;
    const auto path = core.home() / "latin1.yaml";
    writeFile(path, "proxies:\n  - {name: \"caf\xe9\", type: socks5, server: h, port: 1}\n");
    const auto reply = core.request("getConfig", path.string());
    EXPECT_TRUE(reply.contains("code"));
    expectStillAnswering(core);
}
