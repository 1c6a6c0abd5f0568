#pragma once

#include "common/json.h"
#include "config/config_builder.h"

#include <cstddef>
#include <filesystem>

namespace tamsk::config {

// Profiles and "config.yaml" larger than this are refused rather than parsed.
inline constexpr std::size_t maxConfigFileBytes = 32u << 20;

// The parsed document of a configuration file. Throws fs::FileError or YamlError with a readable text.
Json loadConfigDocument(const std::filesystem::path &path);

// The document as the application reads a profile: the top-level "rules" under the key "rule". A null
// document is the empty mapping; anything else that is not a mapping throws std::invalid_argument.
Json documentForApplication(Json document);

// Reads and checks a configuration file; the faults, one per line, or the empty text when it is usable.
std::string validateConfigFile(const std::filesystem::path &path, const BuildOptions &options);

} // namespace tamsk::config
