#include "config/yaml_json.h"

#include <gtest/gtest.h>

using tamsk::Json;
using tamsk::config::YamlError;
using tamsk::config::YamlLimits;
using tamsk::config::yamlToJson;

TEST(YamlToJson, ScalarsAreTypedAsYamlGivesThem)
{
    const struct
    {
        const char *yaml;
        Json expected;
    } cases[] = {
        {"v: 7890", 7890},
        {"v: -12", -12},
        {"v: 0x1F", 31},
        {"v: 0o17", 15},
        {"v: 1.5", 1.5},
        {"v: 1e3", 1000.0},
        {"v: true", true},
        {"v: False", false},
        {"v: yes", "yes"},
        {"v: ~", nullptr},
        {"v: null", nullptr},
        {"v:", nullptr},
        {"v: '7890'", "7890"},
        {"v: \"true\"", "true"},
        {"v: !!str 12", "12"},
        {"v: 1.2.3.4", "1.2.3.4"},
        {"v: 99999999999999999999999", 1e23}, // past every integer: a float, as the dialect reads it
        {"v: 18446744073709551615", 18446744073709551615ull},
        {"v: |\n  two\n  lines\n", "two\nlines\n"},
        {"v: 10.0.0.0/8", "10.0.0.0/8"},
        {"v: .inf", ".inf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(yamlToJson(c.yaml)["v"], c.expected) << c.yaml;
}

TEST(YamlToJson, KeepsKeyOrderAndAppliesMergeKeys)
{
    const auto doc = yamlToJson("base: &b {a: 1, b: 2}\nz: 0\nitem:\n  <<: *b\n  b: 3\n  c: 4\n");
    EXPECT_EQ(doc.begin().key(), "base");
    EXPECT_EQ(doc["item"], (Json{{"b", 3}, {"c", 4}, {"a", 1}}));
}

TEST(YamlToJson, RefusesWhatItCannotRepresent)
{
    const char *faulty[] = {
        "a: 1\na: 2\n",        // duplicate key
        "? [1, 2]\n: value\n", // a list as a key
        "a: [1, 2\n",          // syntax
        "<<: 5\n",             // merge of a scalar
    };
    for (const auto *yaml : faulty)
        EXPECT_THROW(yamlToJson(yaml), YamlError) << yaml;
}

TEST(YamlToJson, LimitsBoundAliasExpansionAndDepth)
{
    YamlLimits tight;
    tight.maxNodes = 50;
    EXPECT_THROW(yamlToJson("a: &a [1,2,3,4,5,6,7,8]\nb: [*a,*a,*a,*a,*a,*a,*a,*a]\n", tight), YamlError);
    EXPECT_NO_THROW(yamlToJson("a: &a [1,2,3]\nb: [*a,*a]\n", tight));

    tight = YamlLimits{};
    tight.maxDepth = 4;
    EXPECT_THROW(yamlToJson("a: [[[[[1]]]]]", tight), YamlError);

    tight = YamlLimits{};
    tight.maxScalarBytes = 100;
    EXPECT_THROW(yamlToJson("a: &a '" + std::string(60, 'x') + "'\nb: [*a, *a]\n", tight), YamlError);
}

TEST(YamlToJson, EmptyDocumentIsNull)
{
    EXPECT_TRUE(yamlToJson("").is_null());
    EXPECT_TRUE(yamlToJson("# only a comment\n").is_null());
}

TEST(YamlToJson, AliasesCopyTheirAnchorsAsKeysAndValues)
{
    const auto doc = yamlToJson("n: &n 8080\nk: &k port\nm: {*k : *n, list: [*n, *n]}\n");
    EXPECT_EQ(doc["m"], (Json{{"port", 8080}, {"list", {8080, 8080}}}));
    EXPECT_THROW(yamlToJson("a: *missing\n"), YamlError);
}

TEST(YamlToJson, LargeMappingsFindDuplicateAndMergedKeys)
{
    std::string yaml = "base: &b {k3: merged, extra: merged}\nbig:\n  <<: *b\n";
    for (int i = 0; i < 40; ++i)
        yaml += "  k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    const auto doc = yamlToJson(yaml);
    EXPECT_EQ(doc["big"].size(), 41u);
    EXPECT_EQ(doc["big"]["k3"], 3) << "explicit keys win over merged ones";
    EXPECT_EQ(doc["big"]["extra"], "merged");
    EXPECT_THROW(yamlToJson(yaml + "  k39: again\n"), YamlError);
}
