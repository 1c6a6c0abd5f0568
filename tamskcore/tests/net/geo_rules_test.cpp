/*
 * Tests that the geo data (a country database and site lists read from the configured directory)
 * is loaded, filtered by what the configuration names, and used by rules and by the DNS resolver.
 * Each test copies sample files into a TempDir and points the configuration there through
 * configIn, so nothing leaks between tests. GeoData::load yields matcher functions and a list of
 * warnings. Rules and DNS settings name the lists to keep, and a missing or unreadable file leaves
 * an empty matcher plus one warning. A file that arrives later only counts once the configuration
 * is applied again.
 */
#include "net/dns/dns_resolver.h"
#include "net/routing/geo_data.h"
#include "support/dns_servers.h"
#include "support/engine_fixture.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;
using namespace std::chrono_literals;

namespace {

// The sample geo data the project's generator writes (orvane/tools/make_geodata): countries "LAN" for private
// networks, site lists "private" and "test" (example.com and friends, keyword "example").
std::filesystem::path sampleGeoData()
{
    // TAMSK_SOURCE_DIR comes from the build, so the path does not depend on the working directory.
    return std::filesystem::path(TAMSK_SOURCE_DIR) / "orvane" / "assets" / "data";
}

// A home directory with the sample files named.
void copyGeoFiles(const TempDir &home, std::initializer_list<const char *> names)
{
    // overwrite_existing lets a test copy the same file again without failing.
    for (auto name : names)
        std::filesystem::copy_file(sampleGeoData() / name, home.path() / name,
                                   std::filesystem::copy_options::overwrite_existing);
}

std::shared_ptr<tamsk::config::CoreConfig> configIn(const TempDir &home, const nlohmann::json &profile)
{
    // Copy-constructs a fresh CoreConfig from the one built for the profile, so setting the
    // directory below changes only this copy.
    auto config = std::make_shared<tamsk::config::CoreConfig>(*coreConfig(profile));
    config->geoDataDirectory = home.path();
    return config;
}

// Keeps the order of the records in the answer, so a comparison against a vector also checks that
// order.
std::vector<std::string> addressesOf(const dns::Answer &answer)
{
    std::vector<std::string> addresses;
    for (const auto &record : answer.records)
        addresses.push_back(record.address.to_string());
    return addresses;
}

} // namespace

TEST(GeoData, CountriesAndSiteListsOfTheSampleFiles)
{
    TempDir home;
    copyGeoFiles(home, {"GEOIP.metadb", "GEOSITE.dat"});
    // The default loader keeps only the lists the configuration names; here that is "test",
    // through the GEOSITE rule.
    auto conservative = GeoData::load(*configIn(home, {{"rules", {"GEOSITE,test,DIRECT", "MATCH,DIRECT"}}}), nullptr);
    EXPECT_TRUE(conservative->warnings().empty());
    ASSERT_TRUE(conservative->geoIp());
    EXPECT_EQ(conservative->geoIp()(asio::ip::make_address("192.168.1.1")), "LAN");
    EXPECT_EQ(conservative->geoIp()(asio::ip::make_address("::ffff:10.1.2.3")), "LAN");
    // An address in no country maps to an empty code rather than to a missing result.
    EXPECT_EQ(conservative->geoIp()(asio::ip::make_address("192.0.2.1")), "");
    const auto &sites = conservative->geoSite();
    ASSERT_TRUE(sites);
    struct Case
    {
        const char *code;
        const char *host;
        bool listed;
    };
    for (const auto &[code, host, listed] : std::vector<Case>{
             {"test", "example.com", true},       // root domain: the name
             {"TEST", "www.example.net", true},   // and its subdomains, the code in any case
             {"test", "notexample.org.uk", true}, // a keyword anywhere in the name
             {"test", "example.co", true},
             {"test", "sample.com", false},
             {"private", "localhost", false}, // not named by the configuration: not kept
         })
        EXPECT_EQ(sites(code, host), listed) << code << " " << host;

    // With "standard" every list in the file is kept, so "private" matches even though no rule
    // names it.
    auto standard = GeoData::load(
        *configIn(home, {{"geodata-loader", "standard"}, {"rules", {"GEOSITE,test,DIRECT", "MATCH,DIRECT"}}}), nullptr);
    EXPECT_TRUE(standard->geoSite()("private", "localhost")) << "the standard loader keeps every list";
    EXPECT_FALSE(standard->geoSite()("private", "www.localhost")) << "a full entry is that name only";
    EXPECT_TRUE(standard->geoSite()("private", "printer.lan"));

    // DNS filters name lists too; a list the file lacks is reported.
    auto named = GeoData::load(*configIn(home, {{"dns",
                                                 {{"enable", true},
                                                  {"nameserver-policy", {{"geosite:private,example.org", "1.1.1.1"}}},
                                                  {"fake-ip-filter", {"geosite:nowhere"}}}}}),
                               nullptr);
    EXPECT_TRUE(named->geoSite()("private", "localhost"));
    ASSERT_EQ(named->warnings().size(), 1u);
    EXPECT_NE(named->warnings()[0].find("nowhere"), std::string::npos) << named->warnings()[0];
}

TEST(GeoData, MissingOrDamagedFilesMatchNothingWithAWarning)
{
    TempDir home;
    // Both rules name a file that is absent: one warning for the site lists and one for the
    // countries.
    auto missing = GeoData::load(
        *configIn(home, {{"rules", {"GEOSITE,test,DIRECT", "GEOIP,CN,DIRECT", "MATCH,DIRECT"}}}), nullptr);
    EXPECT_FALSE(missing->geoIp());
    EXPECT_FALSE(missing->geoSite());
    EXPECT_EQ(missing->warnings().size(), 2u);
    // Truncated site data and a non-database file must each give an empty matcher and one warning,
    // not a crash.
    home.write("GEOSITE.dat", std::string("\x0a\xff\xff\xff\x0f", 5)); // a length past the end
    home.write("GEOIP.metadb", "not a database");
    auto damaged = GeoData::load(
        *configIn(home, {{"rules", {"GEOSITE,test,DIRECT", "GEOIP,CN,DIRECT", "MATCH,DIRECT"}}}), nullptr);
    EXPECT_FALSE(damaged->geoSite());
    EXPECT_FALSE(damaged->geoIp());
    EXPECT_EQ(damaged->warnings().size(), 2u);
}

TEST(GeoRules, GeositeRulesMatchOnceTheFileIsThereAndAReloadReadsIt)
{
    TempDir home;
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    const nlohmann::json profile{{"hosts", {{"www.example.com", "127.0.0.1"}}},
                                 {"rules", {"GEOSITE,test,DIRECT", "MATCH,REJECT"}}};
    EngineFixture proxy(profile);
    // The configuration reuses the fixture's port and only swaps in a config whose geo directory
    // is `home`, so re-applying keeps the same listener.
    auto configuration = EngineFixture::configuration(profile);
    configuration.settings.ports.mixedPort = proxy.port();
    configuration.config = configIn(home, profile);
    ASSERT_TRUE(proxy.engine().apply(configuration));
    const auto target = "www.example.com:" + std::to_string(echo.port());
    BlockingSocket before(proxy.port());
    EXPECT_NE(httpConnect(before, target), 200) << "no site list yet: the rule never matches";

    // The file arrives (as updateGeoData writes it) and the configuration is applied again.
    copyGeoFiles(home, {"GEOSITE.dat"});
    ASSERT_TRUE(proxy.engine().apply(configuration));
    BlockingSocket after(proxy.port());
    ASSERT_EQ(httpConnect(after, target), 200);
    // The newest connection record names the rule that routed it, which shows the GEOSITE rule
    // matched rather than something else.
    EXPECT_EQ(proxy.engine().connections().back()["rule"], "GEOSITE");
}

TEST(GeoRules, FallbackByCountryAndPolicyBySiteListUseTheGeoData)
{
    TempDir home;
    copyGeoFiles(home, {"GEOIP.metadb", "GEOSITE.dat"});
    // The two servers answer alpha.corp differently, so the answer shows which server was used.
    auto main = startDnsmasq(home, "main", {"--address=/alpha.corp/192.0.2.1", "--address=/local.corp/127.0.0.5"});
    if (!main.daemon)
        GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(main) << main.daemon->log();
    auto other =
        startDnsmasq(home, "other", {"--address=/alpha.corp/198.51.100.1", "--address=/example.com/198.51.100.6"});
    ASSERT_TRUE(other) << other.daemon->log();

    // The fallback filter keeps a main-server answer only when its address is in the country
    // "LAN"; otherwise the fallback's answer is used, and names in the "test" list always go to
    // `other` over TCP.
    auto config = configIn(home, {{"dns",
                                   {{"enable", true},
                                    {"use-system-hosts", false},
                                    {"nameserver", {main.address()}},
                                    {"fallback", {other.address()}},
                                    {"nameserver-policy", {{"geosite:test", other.address("tcp")}}},
                                    {"fallback-filter", {{"geoip", true}, {"geoip-code", "LAN"}}}}}});
    // (Names outside the "test" list, which holds the whole .test domain.)
    auto geo = GeoData::load(*config, nullptr);
    HostResolver system;
    FixtureThread fixtures;
    DnsResolverServices services;
    services.system = &system;
    services.geoIp = geo->geoIp();
    services.geoSite = geo->geoSite();
    // The resolver gets its country and site matchers from the loaded geo data and uses
    // HostResolver as its system resolver.
    auto resolver = std::make_shared<DnsResolver>(*config, false, services);
    auto ask = [&](const std::string &name) {
        // Runs the lookup on the fixture thread and blocks the test thread on the future until the
        // answer arrives.
        return addressesOf(asio::co_spawn(fixtures.io(), resolver->lookup(name, dns::typeA), asio::use_future).get());
    };
    EXPECT_EQ(ask("local.corp"), std::vector<std::string>{"127.0.0.5"}) << "an answer in the country stays";
    EXPECT_EQ(ask("alpha.corp"), std::vector<std::string>{"198.51.100.1"}) << "one outside goes to the fallback";
    EXPECT_EQ(ask("www.example.com"), std::vector<std::string>{"198.51.100.6"}) << "a listed site goes by policy";
    // Stops the system resolver before the fixture thread and the resolver it serves are
    // destroyed.
    system.shutdown();
}
