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

class ProfileCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (stdfs::temp_directory_path() / "tamsk-profiles-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        stdfs::remove_all(dir);
    }
    stdfs::path write(const std::string &name, const std::string &text)
    {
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
    const auto first = cache.document(profile);
    EXPECT_EQ(cache.document(profile), first) << "the same bytes are not parsed again";
    EXPECT_EQ((*first)["mixed-port"], 7890);

    write("a.yaml", "mixed-port: 7891\n");
    const auto changed = cache.document(profile);
    EXPECT_NE(changed, first);
    EXPECT_EQ((*changed)["mixed-port"], 7891);

    const auto copy = write("b.yaml", "mixed-port: 7891\n");
    EXPECT_NE(cache.document(copy), changed) << "another file is another entry, whatever its bytes";
    EXPECT_EQ(cache.document(profile), changed);
}

TEST_F(ProfileCacheTest, ForgetsDocumentsLeftUnused)
{
    config::ProfileCache keeping(std::chrono::minutes(1));
    config::ProfileCache forgetting(std::chrono::seconds(0));
    const auto profile = write("a.yaml", "mode: rule\n");
    keeping.document(profile);
    forgetting.document(profile);
    EXPECT_FALSE(keeping.dropUnused());
    EXPECT_TRUE(forgetting.dropUnused());
    EXPECT_FALSE(forgetting.dropUnused());
}

TEST_F(ProfileCacheTest, FaultsAreNotKept)
{
    config::ProfileCache cache(std::chrono::minutes(1));
    EXPECT_ANY_THROW(cache.document(dir / "missing.yaml"));
    const auto broken = write("broken.yaml", "a: [1, 2\n");
    EXPECT_THROW(cache.document(broken), config::YamlError);
    write("broken.yaml", "a: [1, 2]\n");
    EXPECT_EQ((*cache.document(broken))["a"], Json({1, 2}));
}

TEST(DocumentForApplication, PutsTheRulesUnderRule)
{
    struct Case
    {
        const char *yaml;
        const char *text;
    };
    const Case cases[] = {
        {"", "{}"},
        {"mode: rule\nrules: [MATCH]\n", R"({"mode":"rule","rule":["MATCH"]})"},
        {"rules: [a]\nport: 1\nrule: [b]\n", R"({"rule":["b"],"port":1})"},
        {"rule: [b]\nrules: [a]\n", R"({"rule":["a"]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(config::documentTextForApplication(config::yamlToJson(c.yaml)), c.text) << c.yaml;
    EXPECT_THROW(config::documentTextForApplication(config::yamlToJson("[1, 2]")), std::invalid_argument);
}
