/*
 * Tests pin down how yamlToJson turns YAML text into Json: how scalars are typed, key order, merge
 * keys and aliases, and which inputs raise YamlError. YamlLimits bounds are checked by lowering
 * one field at a time from a fresh YamlLimits{}. Each test feeds literal YAML and either compares
 * the result or expects YamlError. The hostile-input table maps each YamlError to a sentinel
 * string, so that refusals and documents compare in one equality.
 */
#include "config/yaml_json.h"

#include <gtest/gtest.h>

using tamsk::dumpCompact;
using tamsk::Json;
using tamsk::config::YamlError;
using tamsk::config::YamlLimits;
using tamsk::config::yamlToJson;

// Hex and octal prefixes give integers, YAML 1.1 words such as yes stay strings, and quoting or
// !!str forces text. An empty value is null, and .inf stays a string.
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
    // Streaming the YAML into the failure message names the row that failed.
    for (const auto &c : cases)
        EXPECT_EQ(yamlToJson(c.yaml)["v"], c.expected) << c.yaml;
}

TEST(YamlToJson, KeepsKeyOrderAndAppliesMergeKeys)
{
    // The explicit keys b and c keep their written order and the merged a follows them. The
    // explicit b: 3 hides the merged b: 2.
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
    // With maxNodes 50, eight aliases of an eight-item list copy 64 elements, which is over the
    // bound. Two aliases of a three-item list copy only 6.
    EXPECT_THROW(yamlToJson("a: &a [1,2,3,4,5,6,7,8]\nb: [*a,*a,*a,*a,*a,*a,*a,*a]\n", tight), YamlError);
    EXPECT_NO_THROW(yamlToJson("a: &a [1,2,3]\nb: [*a,*a]\n", tight));

    tight = YamlLimits{};
    tight.maxDepth = 4;
    // Five nested lists under a exceed maxDepth 4.
    EXPECT_THROW(yamlToJson("a: [[[[[1]]]]]", tight), YamlError);

    tight = YamlLimits{};
    tight.maxScalarBytes = 100;
    // Each 60-byte scalar is under 100, yet this throws. The bound therefore counts bytes copied
    // through aliases: 60 for the anchor and 60 for each alias.
    EXPECT_THROW(yamlToJson("a: &a '" + std::string(60, 'x') + "'\nb: [*a, *a]\n", tight), YamlError);
}

TEST(YamlToJson, EmptyDocumentIsNull)
{
    EXPECT_TRUE(yamlToJson("").is_null());
    EXPECT_TRUE(yamlToJson("# only a comment\n").is_null());
}

TEST(YamlToJson, AliasesCopyTheirAnchorsAsKeysAndValues)
{
    // The alias *k serves as a key and gives the text port. An alias with no matching anchor
    // throws.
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
    // The count of 41 is the 40 explicit k keys plus the merged extra. The merged k3 is dropped
    // because an explicit k3 exists.
    EXPECT_EQ(doc["big"].size(), 41u);
    EXPECT_EQ(doc["big"]["k3"], 3) << "explicit keys win over merged ones";
    EXPECT_EQ(doc["big"]["extra"], "merged");
    // Repeating k39 after 40 keys must still be found as a duplicate.
    EXPECT_THROW(yamlToJson(yaml + "  k39: again\n"), YamlError);
}

// What a hostile or unusual profile reads as: a document, or a refusal (YamlError) where no sound document
// exists or it would expand past the bounds.
TEST(YamlToJson, HostileAndUnusualInput)
{
    // Depth 100 passes and depth 200 is refused under the default limits.
    const auto nested = [](int levels) { return "a: " + std::string(levels, '[') + std::string(levels, ']') + "\n"; };
    // l0 holds 10 scalars, and each of l1 to l8 lists the previous anchor 10 times, so l8 would
    // expand to 10^9 scalars.
    std::string laughs = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 9; ++i) {
        const auto previous = "*l" + std::to_string(i - 1);
        laughs += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + previous;
        for (int k = 1; k < 10; ++k)
            laughs += ", " + previous;
        laughs += "]\n";
    }
    // This sentinel stands in for YamlError. No accepted case expects this exact string as its
    // document.
    const Json refused = "refused";
    const struct
    {
        const char *what;
        std::string yaml;
        Json expected;
    } cases[] = {
        {"nesting within the bound", nested(100),
         Json{{"a", Json::parse(std::string(100, '[') + std::string(100, ']'))}}},
        {"nesting past the bound", nested(200), refused},
        {"alias bomb", laughs, refused},
        {"alias to an anchor still open", "a: &a [1, *a]\n", refused},
        {"duplicate key in a flow mapping", "a: {x: 1, x: 2}\n", refused},
        {"duplicate key written two ways", "a: 1\n'a': 2\n", refused},
        {"merge of several mappings, the first wins", "x: &x {a: 1}\ny: &y {a: 2, b: 2}\nz:\n  <<: [*x, *y]\n  c: 3\n",
         Json{{"x", {{"a", 1}}}, {"y", {{"a", 2}, {"b", 2}}}, {"z", {{"c", 3}, {"a", 1}, {"b", 2}}}}},
        {"merge key quoted is a plain key", "z:\n  '<<': {a: 1}\n", Json{{"z", {{"<<", {{"a", 1}}}}}}},
        {"merge of a list of scalars", "z:\n  <<: [1, 2]\n", refused},
        {"tags: !!str, !!int and a local tag", "a: !!str 12\nb: !!int '12'\nc: !local 5\nd: ! 7\n",
         Json{{"a", "12"}, {"b", 12}, {"c", 5}, {"d", "7"}}},
        {"YAML 1.1 words stay text", "a: yes\nb: off\nc: y\n", Json{{"a", "yes"}, {"b", "off"}, {"c", "y"}}},
        {"null written as a key", "~: 1\n", Json{{"null", 1}}},
        {"several documents: the first is read", "a: 1\n---\nb: 2\n", Json{{"a", 1}}},
        {"explicit document markers", "---\na: 1\n...\n", Json{{"a", 1}}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a: 1\n",
         Json{{"a", 1}}},
        {"invalid UTF-8: stray bytes replaced", "a: \xFF\xFE\n", Json{{"a", "\uFFFD\uFFFD"}}},
        {"a control character", "a: \x01\n", refused},
        {"tab indentation", "a:\n\tb: 1\n", refused},
    };
    // Only YamlError is caught, so any other exception still fails the test. Comparing compact
    // dumps also checks key order, as the c, a, b order of the merged z shows.
    for (const auto &c : cases) {
        Json got;
        try {
            got = yamlToJson(c.yaml);
        } catch (const YamlError &) {
            got = refused;
        }
        EXPECT_EQ(dumpCompact(got), dumpCompact(c.expected)) << c.what;
    }
}

TEST(YamlToJson, HugeScalarsAreBounded)
{
    YamlLimits tight;
    tight.maxScalarBytes = 1000;
    EXPECT_NO_THROW(yamlToJson("a: " + std::string(900, 'x') + "\n", tight));
    // The 900-byte scalar fits under 1000 and the 1100-byte one does not.
    EXPECT_THROW(yamlToJson("a: " + std::string(1100, 'x') + "\n", tight), YamlError);
    // 4 << 20 is 4194304 bytes, and the default limits read a quoted scalar of that size whole.
    const auto big = std::string(4 << 20, 'y');
    EXPECT_EQ(yamlToJson("a: '" + big + "'\n")["a"].get_ref<const std::string &>().size(), big.size());
}
