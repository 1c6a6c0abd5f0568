#pragma once

#include "common/json.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace tamsk::config {

// Bounds on what one YAML document may expand to. An alias costs the parser one event, so a small file of
// nested aliases is cheap to parse but explodes when it is turned into a tree; these bounds stop that.
struct YamlLimits
{
    std::size_t maxNodes = 1'000'000;
    std::size_t maxDepth = 128;
    std::size_t maxScalarBytes = 128u << 20;
};

class YamlError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Parses one YAML document into JSON with the scalar typing of YAML's core schema: plain integers and
// floats become numbers, true/false booleans, null/~/empty null, quoted and block scalars stay text.
// Merge keys ("<<") are applied; duplicate keys are refused. Only the first document of a stream is read. Bytes
// that are not UTF-8 read as U+FFFD. Throws YamlError with the line and column of the fault.
Json yamlToJson(std::string_view text, const YamlLimits &limits = {});

} // namespace tamsk::config
