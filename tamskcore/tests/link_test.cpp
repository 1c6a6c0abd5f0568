// The link as the application sees it: authentication, replies, events and the end of the process.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tamsk::testing;

namespace {

// overwrite_existing lets a test install a profile over one that is already there.
void installConfig(const CoreProcess &core, std::string_view profile)
{
    std::filesystem::copy_file(profilePath(profile), core.home() / "config.yaml",
                               std::filesystem::copy_options::overwrite_existing);
}

// The parameters go out as a JSON string holding the serialized object, not as an object; selected
// defaults to an empty map.
Json setupParams(Json selected = Json::object())
{
    return Json{{"selected-map", std::move(selected)}, {"test-url", "http://127.0.0.1:9/generate_204"}}.dump();
}

// takeEvents drains the queue, so each call sees only the events since the previous call; only the
// inner data of log events is kept.
std::vector<Json> logEvents(CoreProcess &core)
{
    std::vector<Json> logs;
    for (auto &event : core.takeEvents())
        if (event["data"]["type"] == "log")
            logs.push_back(event["data"]["data"]);
    return logs;
}

// value("Payload", "") makes a log without a Payload count as empty, so it never matches.
bool anyPayloadContains(const std::vector<Json> &logs, std::string_view text)
{
    for (const auto &log : logs)
        if (log.value("Payload", "").find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(Link, AuthLineComesFirstAndCarriesTheSecret)
{
    CoreProcess core(CoreProcess::Options{"secret-of-this-start"});
    ASSERT_TRUE(core.authLine().has_value()) << core.standardError();
    // The auth line must match exactly, and the secret must not appear in the core's standard
    // error.
    EXPECT_EQ(*core.authLine(), (Json{{"method", "auth"}, {"id", "auth"}, {"data", "secret-of-this-start"}}));
    EXPECT_EQ(core.request("getIsInit")["data"], false);
    EXPECT_EQ(core.standardError().find("secret-of-this-start"), std::string::npos);
}

TEST(Link, StartsWithoutSecretForDevelopmentAndSaysSo)
{
    // With no secret the core still answers requests but warns on standard error.
    CoreProcess core(CoreProcess::Options{std::nullopt});
    const auto reply = core.request("getIsInit");
    EXPECT_EQ(reply["data"], false);
    EXPECT_NE(core.standardError().find("TAMSK_LINK_SECRET is not set"), std::string::npos);
}

TEST(Link, ReplyCarriesIdMethodAndCode)
{
    CoreProcess core;
    // A raw request line, newline-terminated; the id, however long, must come back unchanged.
    core.sendRaw(R"({"method":"getIsInit","data":null,"id":"getIsInit#1700000000000000abcdefgh"})"
                 "\n");
    const auto reply = core.nextMessage(30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        *reply,
        (Json{{"method", "getIsInit"}, {"data", false}, {"id", "getIsInit#1700000000000000abcdefgh"}, {"code", 0}}));
}

TEST(Link, InitKelvoSetsTheHomeDirectory)
{
    CoreProcess core;
    EXPECT_EQ(core.request("getIsInit")["data"], false);
    core.init();
    EXPECT_EQ(core.request("getIsInit")["data"], true);
}

TEST(Link, InitKelvoRefusesARelativeHome)
{
    CoreProcess core;
    // A relative home-dir gets code -1 with a message that mentions "absolute", and leaves the
    // core uninitialised.
    const auto reply = core.request("initKelvo", Json{{"home-dir", "relative/home"}, {"version", 10}}.dump());
    EXPECT_EQ(reply["code"], -1);
    EXPECT_NE(reply["data"].get<std::string>().find("absolute"), std::string::npos);
    EXPECT_EQ(core.request("getIsInit")["data"], false);
}

TEST(Link, UnknownAndUnsupportedMethodsGetErrorReplies)
{
    CoreProcess core;
    const auto unknown = core.request("rebootTheWorld");
    EXPECT_EQ(unknown["code"], -1);
    EXPECT_EQ(unknown["method"], "rebootTheWorld");
    EXPECT_NE(unknown["data"].get<std::string>().find("unknown method"), std::string::npos);

    // A method the core knows but does not support is told apart from an unknown one by its
    // message.
    const auto unsupported = core.request("getCountryCode");
    EXPECT_EQ(unsupported["code"], -1);
    EXPECT_NE(unsupported["data"].get<std::string>().find("not supported"), std::string::npos);
}

TEST(Link, LogEventsFlowOnlyWhileTheLogStreamIsOn)
{
    CoreProcess core;
    core.init();
    installConfig(core, "full.yaml"); // log-level info
    ASSERT_EQ(core.textRequest("setupConfig", setupParams()), "");
    // Even at log-level info, no log events arrive before startLog.
    EXPECT_TRUE(logEvents(core).empty()) << "log events before startLog";

    core.request("startLog");
    ASSERT_EQ(core.textRequest("setupConfig", setupParams()), "");
    const auto logs = logEvents(core);
    ASSERT_FALSE(logs.empty());
    EXPECT_TRUE(anyPayloadContains(logs, "configuration loaded"));
    for (const auto &log : logs) {
        EXPECT_TRUE(log.contains("LogLevel") && log.contains("Payload")) << log.dump();
    }

    core.request("stopLog");
    ASSERT_EQ(core.textRequest("setupConfig", setupParams()), "");
    EXPECT_TRUE(logEvents(core).empty()) << "log events after stopLog";
}

TEST(Link, LogEventsFollowTheConfiguredLevel)
{
    CoreProcess core;
    core.init();
    installConfig(core, "minimal.yaml"); // log-level warning
    core.request("startLog");
    ASSERT_EQ(core.textRequest("setupConfig", setupParams()), "");
    // At level warning, the info line that a proxy change writes must be filtered out.
    ASSERT_EQ(core.textRequest("changeProxy", Json{{"group-name", "Main"}, {"proxy-name", "DIRECT"}}.dump()), "");
    EXPECT_FALSE(anyPayloadContains(logEvents(core), "now uses")) << "an info line passed a warning filter";

    // updateConfig raises the level without another setupConfig; the next change then logs, and
    // its line is the last one, at info.
    ASSERT_EQ(core.textRequest("updateConfig", Json{{"log-level", "info"}}.dump()), "");
    ASSERT_EQ(core.textRequest("changeProxy", Json{{"group-name", "Main"}, {"proxy-name", "only"}}.dump()), "");
    const auto logs = logEvents(core);
    ASSERT_TRUE(anyPayloadContains(logs, "now uses"));
    EXPECT_EQ(logs.back()["LogLevel"], "info");
}

TEST(Link, CrashSendsTheCrashEventThenEnds)
{
    CoreProcess core;
    core.sendRaw(R"({"method":"crash","data":null,"id":"crash#1"})"
                 "\n");
    const auto event = core.waitEvent("crash");
    ASSERT_TRUE(event) << core.standardError();
    // The crash event carries an empty id, unlike a reply; the process then ends with a nonzero
    // code and closes the link itself.
    EXPECT_EQ((*event)["id"], "");
    EXPECT_TRUE((*event)["data"]["data"].is_string());
    const auto code = core.waitExit();
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    EXPECT_TRUE(core.linkClosedByCore());
}

TEST(Link, ExitsWhenTheApplicationClosesTheLink)
{
    CoreProcess core;
    core.init();
    // Closing the link without a shutdown request still ends the core with exit code 0.
    core.closeLink();
    EXPECT_EQ(core.waitExit(), 0);
}

TEST(Link, ShutdownAnswersThenExits)
{
    CoreProcess core;
    EXPECT_EQ(core.request("shutdown")["data"], true);
    EXPECT_EQ(core.waitExit(), 0);
}

TEST(Link, DataPlaneMethodsAnswerWithoutTraffic)
{
    CoreProcess core;
    core.init();
    installConfig(core, "full.yaml");
    ASSERT_EQ(core.textRequest("setupConfig", setupParams()), "");

    EXPECT_EQ(core.request("startListener")["data"], true);
    // With no traffic yet, both traffic counters read zero for either argument.
    EXPECT_EQ(Json::parse(core.textRequest("getTraffic", true)), (Json{{"up", 0}, {"down", 0}}));
    EXPECT_EQ(Json::parse(core.textRequest("getTotalTraffic", false)), (Json{{"up", 0}, {"down", 0}}));
    EXPECT_EQ(core.request("resetTraffic")["code"], 0);
    EXPECT_EQ(core.request("closeConnections")["code"], 0);
    EXPECT_EQ(core.request("resetConnections")["code"], 0);

    const auto delay = Json::parse(core.textRequest(
        "asyncTestDelay",
        Json{{"proxy-name", "hk-ss"}, {"timeout", 5000}, {"test-url", "http://127.0.0.1:9/x"}}.dump()));
    // The delay reply echoes the proxy name and URL with value -1, while an unknown proxy name
    // gets an error reply (code -1) instead of a value.
    EXPECT_EQ(delay, (Json{{"name", "hk-ss"}, {"url", "http://127.0.0.1:9/x"}, {"value", -1}}));
    const auto unknown = core.request("asyncTestDelay", Json{{"proxy-name", "nobody"}, {"timeout", 5000}}.dump());
    EXPECT_EQ(unknown["code"], -1);

    EXPECT_EQ(core.request("stopListener")["data"], true);
}

TEST(Link, MemoryAndCollection)
{
    CoreProcess core;
    const auto memory = core.textRequest("getMemory");
    ASSERT_FALSE(memory.empty());
    // getMemory answers with a plain decimal number above zero and nothing else.
    EXPECT_EQ(memory.find_first_not_of("0123456789"), std::string::npos) << memory;
    EXPECT_GT(std::stoull(memory), 0u);
    EXPECT_EQ(core.request("forceGc")["data"], true);
}
