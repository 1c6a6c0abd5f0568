#pragma once

// The start values of the application-state cells, taken from the AppState record built at start-up.

#include "models/app_state.h"
#include "providers/override.h"

#include <vector>

// One override per field of `appState` but `loading`, which seeds no cell. A cell made again later (an
// auto-disposed one, or one invalidated) starts again from this record. Never fails.
std::vector<Override> buildAppStateOverrides(const AppState &appState);
