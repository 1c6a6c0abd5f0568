#pragma once

// Colour schemes by their inputs (seed, brightness, variant), kept for the process and, once a file is named, in that
// file across runs: making a scheme costs tens of milliseconds, and the start-up needs one before its first frame.

#include "widgets/color_scheme.h"

class QString;

namespace ColorSchemeCache {
// The scheme generateColorScheme makes of these inputs.
ColorScheme scheme(QColor seed, Brightness brightness, SchemeVariant variant);
// Keeps the schemes in the file at `path` from now on: what the process held is forgotten and the file read on the
// next look-up. An unreadable or damaged file counts as empty; it is replaced when a scheme is made.
void useFile(const QString &path);
} // namespace ColorSchemeCache
