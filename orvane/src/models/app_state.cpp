/*
 * Instantiates the state-record definition of the application-state start values.
 */
#include "models/app_state.h"

ORVANE_STATE_RECORD_DEFINE(AppState)
