#pragma once

// The start values of the eleven settings cells, taken from the settings document read and migrated at start-up.

#include "models/config.h"
#include "providers/override.h"

#include <vector>

// One override per settings cell, each starting its cell from the matching field of `config`. An auto-disposed
// settings cell that is made again later starts again from this document. Never fails.
std::vector<Override> buildConfigOverrides(const Config &config);
