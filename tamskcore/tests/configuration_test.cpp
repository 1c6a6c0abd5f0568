// Profiles and "config.yaml" through the link: parsing, checking, loading, groups and selections.
#include "core_fixture.h"
#include "http_fixture.h"

#include <gtest/gtest.h>

using namespace tamsk::testing;

namespace {

// Every test in this fixture starts from a core that has loaded full.yaml and both provider files,
// and whose first health checks are over. That makes the delay state, and so each group's "now",
// known in advance.
class LoadedCore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core.init();
        // The profile and providers are copied into the home directory, because setupConfig loads
        // config.yaml from there and provider paths must stay inside it.
        std::filesystem::copy_file(profilePath("full.yaml"), core.home() / "config.yaml");
        std::filesystem::create_directories(core.home() / "providers");
        std::filesystem::copy_file(profilePath("providers/extra.yaml"), core.home() / "providers/extra.yaml");
        std::filesystem::copy_file(profilePath("providers/ads.yaml"), core.home() / "providers/ads.yaml");
        // The remembered selections include an entry for a group that is not in the profile.
        // setupConfig still returns empty text, so a stale selection does not fail the load.
        ASSERT_EQ(core.textRequest("setupConfig", Json{{"selected-map", {{"Velmora", "Auto"}, {"Gone", "x"}}},
                                                       {"test-url", "http://127.0.0.1:9/generate_204"}}
                                                      .dump()),
                  "");
        // Later checks of "now" rely on every url-test and fallback member having already failed,
        // so the fixture must not go on before all five results arrive.
        awaitFirstHealthChecks();
    }

    // The first health-check round runs at once: Auto tests its three members, Fallback its two, all lines
    // to closed ports, so every member of both groups has failed once it is over.
    void awaitFirstHealthChecks()
    {
        for (int i = 0; i < 5; ++i) {
            const auto event = core.waitEvent("delay");
            ASSERT_TRUE(event) << "delay event " << i + 1 << " of 5";
            // A delay of -1 is how a failed test is reported; any other value would mean some
            // member answered.
            EXPECT_EQ((*event)["data"]["data"]["value"], -1) << event->dump();
        }
    }

    Json proxies()
    {
        return core.request("getProxies")["data"]["proxies"];
    }

    CoreProcess core;
};

} // namespace

TEST(GetConfig, ParsesAProfileWithYamlTyping)
{
    CoreProcess core;
    const auto reply = core.request("getConfig", profilePath("full.yaml").string());
    ASSERT_EQ(reply["code"], 0) << reply.dump();
    const auto &config = reply["data"];
    ASSERT_TRUE(config.is_object());
    EXPECT_EQ(config["mixed-port"], 7890);
    EXPECT_EQ(config["allow-lan"], false);
    EXPECT_EQ(config["external-controller"], "");
    const auto &ss = config["proxies"][0];
    EXPECT_EQ(ss["port"], 8388);
    EXPECT_EQ(ss["password"], "123456") << "a quoted scalar stays text";
    EXPECT_EQ(ss["udp"], true) << "merged from the anchor";
    EXPECT_EQ(config["proxies"][1]["password"], 123456) << "a plain integer becomes a number";
    EXPECT_EQ(config["proxy-groups"].size(), 6u);
    EXPECT_EQ(config["proxy-groups"][1]["tolerance"], 50);
    // The profile's "rules" list is reported under the key "rule", six lines long, ending with the
    // MATCH line.
    EXPECT_FALSE(config.contains("rules"));
    ASSERT_TRUE(config["rule"].is_array());
    EXPECT_EQ(config["rule"].size(), 6u);
    EXPECT_EQ(config["rule"].back(), "MATCH,Velmora");
}

TEST(GetConfig, ReportsAFaultyProfileClearly)
{
    CoreProcess core;
    // Every failing request answers with code -1 and a message in data rather than a JSON mapping.
    const auto broken = core.request("getConfig", profilePath("broken_syntax.yaml").string());
    EXPECT_EQ(broken["code"], -1);
    EXPECT_TRUE(contains(broken["data"].get<std::string>(), "YAML syntax error at line")) << broken.dump();

    const auto missing = core.request("getConfig", (core.home() / "no-such-profile.yaml").string());
    EXPECT_EQ(missing["code"], -1);
    EXPECT_TRUE(contains(missing["data"].get<std::string>(), "cannot read")) << missing.dump();

    writeFile(core.home() / "list.yaml", "- a\n- b\n");
    // A file that parses as a YAML list is refused, since a profile must be a mapping.
    const auto list = core.request("getConfig", (core.home() / "list.yaml").string());
    EXPECT_EQ(list["code"], -1);
    EXPECT_TRUE(contains(list["data"].get<std::string>(), "must be a mapping")) << list.dump();

    // The home directory itself is refused as a profile because it is not a regular file.
    const auto directory = core.request("getConfig", core.home().string());
    EXPECT_EQ(directory["code"], -1);
    EXPECT_TRUE(contains(directory["data"].get<std::string>(), "not a regular file")) << directory.dump();
}

// An empty file is not a fault: it reads as an empty mapping with code 0.
TEST(GetConfig, AnEmptyProfileIsAnEmptyMapping)
{
    CoreProcess core;
    writeFile(core.home() / "empty.yaml", "");
    const auto reply = core.request("getConfig", (core.home() / "empty.yaml").string());
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(reply["data"], Json::object());
}

TEST(ValidateConfig, AcceptsTheSampleProfiles)
{
    CoreProcess core;
    // Empty reply text means that the profile passed validation.
    EXPECT_EQ(core.textRequest("validateConfig", profilePath("full.yaml").string()), "");
    EXPECT_EQ(core.textRequest("validateConfig", profilePath("minimal.yaml").string()), "");
}

TEST(ValidateConfig, NamesEachFault)
{
    struct Case
    {
        const char *profile;
        const char *expected;
    };
    // Each profile holds exactly one fault. Each expected text is matched as a substring, so the
    // reply may carry more context, such as the "proxies #1" prefix.
    const Case cases[] = {
        {"proxies: [{name: a, type: ss, server: h, port: 1, cipher: c}]", "\"password\" is missing"},
        {"proxies: [{name: a, type: warp, server: h, port: 1}]", "unknown proxy type \"warp\""},
        {"proxies: [{type: socks5, server: h, port: 1}]", "\"name\" is missing"},
        {"proxies: [{name: a, type: socks5, server: h, port: 70000}]", "\"port\" must be an integer from 1 to 65535"},
        {"proxies: [{name: a, type: socks5, server: h, port: 1}, {name: a, type: http, server: h, port: 2}]",
         "another proxy has the same name"},
        {"proxies: [{name: DIRECT, type: socks5, server: h, port: 1}]", "is reserved"},
        {"proxy-groups: [{name: G, type: select, proxies: [nobody]}]",
         "member \"nobody\" is neither a proxy nor a group"},
        {"proxy-groups: [{name: G, type: smart, proxies: [DIRECT]}]", "must be select, url-test, fallback"},
        {"proxy-groups: [{name: G, type: select}]", "the group has no members"},
        {"proxy-groups: [{name: G, type: select, use: [nothing]}]", "which is not a proxy provider"},
        {"proxy-groups: [{name: A, type: select, proxies: [B]}, {name: B, type: select, proxies: [A]}]",
         "the groups form a loop"},
        {"proxy-groups: [{name: G, type: url-test, proxies: [DIRECT], url: ftp://x}]", "http or https"},
        {"rules: ['MATCH,Nowhere']", "the target \"Nowhere\""},
        {"rules: ['FOO,bar,DIRECT']", "unknown rule type \"FOO\""},
        {"rules: ['IP-CIDR,10.0.0.0/99,DIRECT']", "prefix length"},
        {"rules: ['DST-PORT,99999,DIRECT']", "ports or port ranges"},
        {"rules: ['RULE-SET,missing,DIRECT']", "not a rule provider"},
        {"rules: [DIRECT]", "needs a type and a target"},
        {"rules: [42]", "must be a text line"},
        {"rules: ['AND,((DOMAIN,a.com),(NETWORK,UDP),DIRECT']", "unbalanced parentheses"},
        {"mixed-port: 7890\nsocks-port: 7890", "both use port 7890"},
        {"mixed-port: -1", "\"mixed-port\" must be an integer from 0 to 65535"},
        {"mode: turbo", "\"mode\" must be rule, global or direct"},
        {"log-level: loud", "\"log-level\" must be debug"},
        {"allow-lan: 'yes'", "\"allow-lan\" must be true or false"},
        {"dns: {enhanced-mode: magic}", "\"enhanced-mode\" must be normal"},
        {"dns: {fallback-filter: {geoip: maybe}}", "\"geoip\" must be true or false"},
        {"dns: {fallback-filter: {ipcidr: 240.0.0.0/4}}", "\"ipcidr\" must be a list"},
        {"geodata-loader: lazy", "\"geodata-loader\" must be memconservative or standard"},
        {"rule-providers: {r: {type: file, behavior: domain, path: ../../etc/passwd}}",
         "must stay inside the home directory"},
        {"rule-providers: {r: {type: http, behavior: domain}}", "\"url\" is missing"},
        {"proxies: 5", "\"proxies\" must be a list"},
        {"proxies: [{name: old, type: ss, server: a.example, port: 1, cipher: rc4-md5, password: p}]",
         "proxies #1 \"old\": cipher \"rc4-md5\" is not supported"},
        {"proxies: [{name: o, type: ss, server: a.example, port: 1, cipher: aes-128-gcm, password: p, plugin: obfs}]",
         "proxies #1 \"o\": plugins are not supported"},
        {"- just\n- a list", "must be a mapping of keys"},
    };
    CoreProcess core;
    core.init();
    for (const auto &c : cases) {
        // The same fault.yaml is rewritten for every case, so each validation sees only one
        // profile.
        const auto path = core.home() / "fault.yaml";
        writeFile(path, c.profile);
        const auto fault = core.textRequest("validateConfig", path.string());
        EXPECT_TRUE(contains(fault, c.expected)) << "profile: " << c.profile << "\nfault: " << fault;
    }
}

TEST(SetupConfig, NeedsInitFirst)
{
    CoreProcess core;
    // Loading a configuration before init is refused with this exact text.
    EXPECT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()),
              "not initialized");
}

TEST(SetupConfig, AnEmptyConfigurationLoads)
{
    CoreProcess core;
    core.init();
    writeFile(core.home() / "config.yaml", "{}\n");
    EXPECT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()), "");
    const auto data = core.request("getProxies")["data"];
    // With nothing in the profile, GLOBAL still exists and holds only the two built-in outbounds.
    EXPECT_EQ(data["proxies"]["GLOBAL"]["all"], (Json{"DIRECT", "REJECT"}));
}

TEST_F(LoadedCore, GroupsAreReportedAsTheApplicationReadsThem)
{
    const auto data = core.request("getProxies")["data"];
    const auto &all = data["all"];
    ASSERT_TRUE(all.is_array());
    // The position is an index into "all"; a name that is missing would get the size of the list.
    const auto position = [&](const char *name) { return std::find(all.begin(), all.end(), name) - all.begin(); };
    // Proxies are listed before groups, and groups before GLOBAL, which comes last.
    EXPECT_LT(position("hk-ss"), position("Velmora"));
    EXPECT_LT(position("Velmora"), position("Auto"));
    EXPECT_EQ(all.back(), "GLOBAL");

    const auto &p = data["proxies"];
    EXPECT_EQ(p["hk-ss"]["type"], "Shadowsocks");
    // Listing a proxy is separate from carrying its traffic.
    EXPECT_EQ(p["sg-vmess"]["type"], "Vmess") << "kinds the data plane does not carry are still listed";
    EXPECT_EQ(p["DIRECT"]["type"], "Direct");
    EXPECT_EQ(p["Velmora"]["type"], "Selector");
    EXPECT_EQ(p["Velmora"]["now"], "Auto") << "the remembered selection is applied";
    EXPECT_EQ(p["Velmora"]["icon"], "https://example.invalid/icon.png");
    EXPECT_EQ(p["Auto"]["type"], "URLTest");
    // Every member of Auto failed during SetUp, yet the group still reports hk-ss as its member in
    // use.
    EXPECT_EQ(p["Auto"]["now"], "hk-ss");
    EXPECT_EQ(p["Auto"]["testUrl"], "http://127.0.0.1:9/generate_204");
    EXPECT_EQ(p["Fallback"]["type"], "Fallback");
    EXPECT_EQ(p["Balance"]["type"], "LoadBalance");
    EXPECT_EQ(p["Chain"]["type"], "Relay");
    EXPECT_EQ(p["Chain"]["all"], (Json{"us-socks", "hk-ss"}));
    EXPECT_EQ(p["Extra"]["hidden"], true);
    // The provider file has a faulty entry, which is dropped from the group's members, leaving
    // extra-1 and extra-2.
    EXPECT_EQ(p["Extra"]["all"], (Json{"extra-1", "extra-2"})) << "the provider's proxies, without its faulty entry";
    EXPECT_EQ(p["GLOBAL"]["type"], "Selector");
    EXPECT_EQ(p["GLOBAL"]["all"][0], "Velmora");
    // With no selection of its own, GLOBAL reports its first member, Velmora, as in use.
    EXPECT_EQ(p["GLOBAL"]["now"], "Velmora");
}

TEST_F(LoadedCore, ChangeProxyOnEachGroupKind)
{
    struct Case
    {
        const char *group;
        const char *proxy;
        const char *fault; // empty: accepted
        const char *now;   // "now" afterwards
    };
    // The cases run in order against one core and share its state. For example, the refused
    // sg-vmess case expects Velmora to still be on Chain, which the first case selected.
    const Case cases[] = {
        {"Velmora", "Chain", "", "Chain"},
        // Taken, but a fixed member counts only while it answers: the failed checks leave url-test on
        // its pick and fallback on its first member.
        {"Auto", "us-socks", "", "hk-ss"},
        {"Fallback", "us-socks", "", "jp-http"},
        {"Balance", "hk-ss", "takes no selection", ""},
        {"Chain", "hk-ss", "takes no selection", ""},
        {"GLOBAL", "DIRECT", "", "DIRECT"},
        {"Velmora", "sg-vmess", "is not a member of group", "Chain"},
        {"Nowhere", "DIRECT", "there is no group", nullptr},
    };
    for (const auto &c : cases) {
        const auto reply =
            core.textRequest("changeProxy", Json{{"group-name", c.group}, {"proxy-name", c.proxy}}.dump());
        // An empty fault string (first character '\0') marks a case that must be accepted with
        // empty reply text.
        if (*c.fault)
            EXPECT_TRUE(contains(reply, c.fault)) << c.group << " <- " << c.proxy << ": " << reply;
        else
            EXPECT_EQ(reply, "") << c.group << " <- " << c.proxy;
        // A null "now" marks a group that does not exist, so there is no "now" to read back.
        if (c.now) {
            EXPECT_EQ(proxies()[c.group]["now"], c.now) << c.group;
        }
    }
}

TEST_F(LoadedCore, AFaultyReloadKeepsTheRunningConfiguration)
{
    // The new profile names a member that does not exist, so the reload must fail.
    writeFile(core.home() / "config.yaml", "proxy-groups: [{name: Broken, type: select, proxies: [ghost]}]\n");
    const auto fault = core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump());
    EXPECT_TRUE(contains(fault, "ghost")) << fault;
    // The groups of the earlier load are still listed after the failed reload.
    EXPECT_TRUE(proxies().contains("Velmora"));
}

TEST_F(LoadedCore, LiveSettingsAreCheckedAndApplied)
{
    const Json update{{"tun", {{"enable", false}, {"device", "Orvane"}, {"stack", "mixed"}}},
                      {"mixed-port", 7891},
                      {"allow-lan", false},
                      {"find-process-mode", "always"},
                      {"mode", "global"},
                      {"log-level", "info"},
                      {"ipv6", false},
                      {"tcp-concurrent", true},
                      {"external-controller", ""},
                      {"unified-delay", true}};
    // Many live keys are accepted together in a single update.
    EXPECT_EQ(core.textRequest("updateConfig", update.dump()), "");
    // Each faulty key is refused with a message that names it, and a body that is not JSON is
    // refused as well.
    EXPECT_TRUE(contains(core.textRequest("updateConfig", Json{{"mode", "turbo"}}.dump()), "\"mode\" must be"));
    EXPECT_TRUE(contains(core.textRequest("updateConfig", Json{{"mixed-port", "x"}}.dump()), "mixed-port"));
    EXPECT_TRUE(contains(core.textRequest("updateConfig", "not json"), "JSON object"));
}

TEST_F(LoadedCore, ProvidersAreReportedFromDisk)
{
    const auto list = Json::parse(core.textRequest("getExternalProviders"));
    // Proxy providers come first in the list, then rule providers.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "extra");
    EXPECT_EQ(list[0]["type"], "Proxy");
    EXPECT_EQ(list[0]["vehicle-type"], "File");
    // The count is 2, matching the two usable proxies in the provider file without its faulty
    // entry.
    EXPECT_EQ(list[0]["count"], 2);
    EXPECT_EQ(list[0]["path"], (core.home() / "providers/extra.yaml").string());
    // The update time is written as a UTC timestamp ending in "Z".
    EXPECT_TRUE(list[0]["update-at"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(list[1]["name"], "ads");
    EXPECT_EQ(list[1]["type"], "Rule");
    EXPECT_EQ(list[1]["count"], 3);

    EXPECT_EQ(Json::parse(core.textRequest("getExternalProvider", "ads"))["count"], 3);
    // An unknown provider name gives empty text rather than an error message.
    EXPECT_EQ(core.textRequest("getExternalProvider", "nothing"), "");
}

TEST_F(LoadedCore, LoadedEventsNameTheProvidersOnDisk)
{
    const auto setup = Json{{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/generate_204"}}.dump();
    // Events from SetUp are drained first, so only the events of this reload are counted.
    core.takeEvents();
    ASSERT_EQ(core.textRequest("setupConfig", setup), "");
    std::vector<std::string> loaded;
    for (auto &event : core.takeEvents())
        if (event["data"]["type"] == "loaded")
            loaded.push_back(event["data"]["data"]);
    // One loaded event is expected per provider, in the order extra, then ads.
    EXPECT_EQ(loaded, (std::vector<std::string>{"extra", "ads"}));
}

TEST_F(LoadedCore, GeoDataUpdatesNeedTheNetwork)
{
    const auto update = [&](const char *type, const char *name) {
        return core.textRequest("updateGeoData", Json{{"geo-type", type}, {"geo-name", name}}.dump());
    };
    EXPECT_TRUE(contains(update("GEOIP", "GEOIP.dat"), "download address")) << "full.yaml has no geox-url";
    EXPECT_TRUE(contains(update("WEATHER", "x.dat"), "unknown geo-data type"));
    // A name that tries to leave the home directory is refused, because an MMDB update has only
    // one allowed file name.
    EXPECT_TRUE(contains(update("MMDB", "../../etc/passwd"), "is named GEOIP.metadb"));

    // After reloading with an mmdb address on a port that does not answer, the request gets past
    // the address check and fails at the download.
    writeFile(core.home() / "config.yaml", "geox-url: {mmdb: 'http://127.0.0.1:9/geoip.metadb'}\n");
    ASSERT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()), "");
    EXPECT_TRUE(contains(update("MMDB", "GEOIP.metadb"), "cannot download GEOIP.metadb"));
}

// A download follows ten redirects, as the application's own do; one more is an error that says so.
TEST_F(LoadedCore, GeoDataDownloadsFollowTenRedirects)
{
    ScriptedHttpServer server;
    // Paths /hop0 to /hop10 each redirect to the next one, and /hop11 answers 200.
    constexpr int hops = 11;
    for (int hop = 0; hop < hops; ++hop)
        server.answer("/hop" + std::to_string(hop), {302, "", {{"Location", "/hop" + std::to_string(hop + 1)}}});
    server.answer("/hop" + std::to_string(hops), {200, "geo data", {}});
    // Each call rewrites config.yaml and reloads it, because the download address is read from the
    // loaded configuration.
    const auto updateFrom = [&](int firstHop) {
        writeFile(core.home() / "config.yaml",
                  "geox-url: {geoip: '" + server.url("/hop" + std::to_string(firstHop)) + "'}\n");
        EXPECT_EQ(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()), "");
        return core.textRequest("updateGeoData", Json{{"geo-type", "GEOIP"}, {"geo-name", "GEOIP.dat"}}.dump());
    };
    // Starting at /hop1 takes ten redirects (hop1 to hop11), which is within the limit.
    EXPECT_EQ(updateFrom(1), "") << "ten redirects";
    EXPECT_EQ(readFile(core.home() / "GEOIP.dat"), "geo data");
    // Starting at /hop0 takes eleven redirects, one over the limit, and the error gives the limit.
    EXPECT_EQ(updateFrom(0), "cannot download GEOIP.dat: too many redirects (more than 10)");
}
