// The configuration loader: a YAML document turned into JSON and checked into the typed configuration. A document
// that is not YAML is a YamlError; everything else must come back as faults, never as a throw.

#include "config/config_builder.h"
#include "config/yaml_json.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tamsk::config;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // Small bounds, so that alias bombs hit them at fuzzing speed.
    const YamlLimits limits{.maxNodes = 20'000, .maxDepth = 64, .maxScalarBytes = 64 * 1024};
    tamsk::Json document;
    try {
        document = yamlToJson(text, limits);
    } catch (const YamlError &) {
        return 0;
    }
    const auto result = buildCoreConfig(document, BuildOptions{.home = "/nonexistent/home"});
    if (!result.config == result.faults.empty())
        __builtin_trap(); // a configuration comes with no faults, faults with no configuration
    return 0;
}
