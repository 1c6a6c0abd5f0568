#pragma once

// Where an override script's body lies, and reading it.

#include "models/script.h"

#include <QString>

#include <optional>

namespace ScriptExt {
// "<scripts directory>/<id>.js"
QString path(const Script &script);
// The whole file as UTF-8 text; none when the file does not exist. Throws FileError when it cannot be read.
std::optional<QString> content(const Script &script);
} // namespace ScriptExt
