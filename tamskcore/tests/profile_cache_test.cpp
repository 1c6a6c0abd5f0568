// Profiles parsed once per file content, and the document as the application reads it.
#include "config/profile_cache.h"
#include "config/profile_file.h"
#include "config/yaml_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace tamsk;
namespace stdfs = std::filesystem;

namespace {

// Gives each test its own fresh temporary directory and deletes it afterwards, so cached entries
// never outlive a test.
class ProfileCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (stdfs::temp_directory_path() / "tamsk-profiles-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place inside pattern's buffer, and returns null when it
        // cannot create the directory.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        stdfs::remove_all(dir);
    }
    stdfs::path write(const std::string &name, const std::string &text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the path is returned.
        std::ofstream(dir / name, std::ios::trunc) << text;
        return dir / name;
    }

    stdfs::path dir;
};

} // namespace

TEST_F(ProfileCacheTest, ParsesEachContentOnce)
{
    config::ProfileCache cache(std::chrono::minutes(1));
    const auto profile = write("a.yaml", "mixed-port: 7890\n");
    // document returns a shared handle, and comparing handles shows whether a parse was reused.
    const auto first = cache.document(profile);
    EXPECT_EQ(cache.document(profile), first) << "the same bytes are not parsed again";
    EXPECT_EQ((*first)["mixed-port"], 7890);

    // The same path with new bytes must be parsed again.
    write("a.yaml", "mixed-port: 7891\n");
    const auto changed = cache.document(profile);
    EXPECT_NE(changed, first);
    EXPECT_EQ((*changed)["mixed-port"], 7891);

    const auto copy = write("b.yaml", "mixed-port: 7891\n");
    EXPECT_NE(cache.document(copy), changed) << "another file is another entry, whatever its bytes";
    // Parsing b.yaml does not displace a.yaml's entry.
    EXPECT_EQ(cache.document(profile), changed);
}

TEST_F(ProfileCacheTest, ForgetsDocumentsLeftUnused)
{
    config::ProfileCache keeping(std::chrono::minutes(1));
    config::ProfileCache forgetting(std::chrono::seconds(0));
    const auto profile = write("a.yaml", "mode: rule\n");
    keeping.document(profile);
    forgetting.document(profile);
    // dropUnused reports whether it dropped anything. With a zero keep time the entry goes at
    // once, and a second call finds nothing left.
    EXPECT_FALSE(keeping.dropUnused());
    EXPECT_TRUE(forgetting.dropUnused());
    EXPECT_FALSE(forgetting.dropUnused());
}

TEST_F(ProfileCacheTest, FaultsAreNotKept)
{
    config::ProfileCache cache(std::chrono::minutes(1));
    // Neither a missing file nor a parse error is cached. After broken.yaml is fixed, the next
    // call parses the new bytes.
    EXPECT_ANY_THROW(cache.document(dir / "missing.yaml"));
    const auto broken = write("broken.yaml", "a: [1, 2\n");
    EXPECT_THROW(cache.document(broken), config::YamlError);
    write("broken.yaml", "a: [1, 2]\n");
    EXPECT_EQ((*cache.document(broken))["a"], Json({1, 2}));
}

// validateConfig's build serves setupConfig, but only for the same bytes, the same home and checks at least as
// strict; a refused proxy or a provider path is decided anew.
TEST_F(ProfileCacheTest, BuildsEachContentOnceForTheSameChecks)
{
    config::ProfileCache cache(std::chrono::minutes(1));
    const auto profile = write("config.yaml", "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1, "
                                              "cipher: aes-128-gcm, password: p}\nrules: ['MATCH,a']\n");
    // The checker returns no message, so it accepts every proxy.
    config::BuildOptions checked{dir, [](const config::ProxyConfig &) { return std::optional<std::string>(); }};
    const auto validated = cache.build(profile, checked);
    ASSERT_TRUE(validated.config) << validated.faultText();
    EXPECT_EQ(cache.build(profile, {dir}).config, validated.config) << "a checked build serves an unchecked one";
    EXPECT_NE(cache.build(profile, {dir / "other"}).config, validated.config) << "another home";

    // A new cache, so that the unchecked build comes first.
    config::ProfileCache fresh(std::chrono::minutes(1));
    const auto unchecked = fresh.build(profile, {dir});
    const config::BuildOptions refusing{
        dir, [](const config::ProxyConfig &) { return std::optional<std::string>("not carried"); }};
    EXPECT_NE(fresh.build(profile, refusing).faultText().find("not carried"), std::string::npos)
        << "an unchecked build does not stand in for a checked one";
    // The refused checked build left the earlier unchecked entry in place.
    EXPECT_EQ(fresh.build(profile, {dir}).config, unchecked.config) << "a refused build replaces nothing";

    write("config.yaml", "mode: global\n");
    const auto changed = cache.build(profile, {dir});
    ASSERT_TRUE(changed.config);
    EXPECT_EQ(changed.config->mode, config::Mode::Global);

    write("config.yaml",
          "rule-providers:\n  r: {type: file, behavior: domain, path: r.txt}\nrules: ['MATCH,DIRECT']\n");
    const auto withProvider = cache.build(profile, {dir});
    ASSERT_TRUE(withProvider.config) << withProvider.faultText();
    EXPECT_NE(cache.build(profile, {dir}).config, withProvider.config) << "provider paths are resolved every time";
}

TEST(DocumentForApplication, PutsTheRulesUnderRule)
{
    struct Case
    {
        const char *yaml;
        const char *text;
    };
    // When both rule and rules appear, the value written later wins. It keeps the position of the
    // key written first, and the other keys keep their order, as the third case shows. An empty
    // document gives an empty object.
    const Case cases[] = {
        {"", "{}"},
        {"mode: rule\nrules: [MATCH]\n", R"({"mode":"rule","rule":["MATCH"]})"},
        {"rules: [a]\nport: 1\nrule: [b]\n", R"({"rule":["b"],"port":1})"},
        {"rule: [b]\nrules: [a]\n", R"({"rule":["a"]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(config::documentTextForApplication(config::yamlToJson(c.yaml)), c.text) << c.yaml;
    // A document that is not a mapping is refused.
    EXPECT_THROW(config::documentTextForApplication(config::yamlToJson("[1, 2]")), std::invalid_argument);
}
