/*
 * Instantiates the state-record definitions of the two app-bar records.
 */
#include "models/app_bar_state.h"

ORVANE_STATE_RECORD_DEFINE(AppBarSearchState)
ORVANE_STATE_RECORD_DEFINE(AppBarState)
