#pragma once

#include "common/json.h"
#include "config/config_builder.h"
#include "config/profile_cache.h"

#include <cstddef>
#include <filesystem>

namespace tamsk::config {

// Profiles and "config.yaml" larger than this are refused rather than parsed.
inline constexpr std::size_t maxConfigFileBytes = 32u << 20;

// The document as the application reads a profile, as JSON text: the top-level "rules" under the key "rule".
// A null document is the empty mapping; anything else that is not a mapping throws std::invalid_argument.
// `sourceBytes`, the size of the YAML text it was read from, sizes the text at once (it comes out about as long).
std::string documentTextForApplication(const Json &document, std::size_t sourceBytes = 0);

// Reads (through `profiles`) and checks a configuration file; the faults, one per line, or the empty text
// when it is usable.
std::string validateConfigFile(ProfileCache &profiles, const std::filesystem::path &path, const BuildOptions &options);

} // namespace tamsk::config
