/*
 * Emits the state-record definitions for a navigation entry.
 */
#include "models/navigation_item.h"

ORVANE_STATE_RECORD_DEFINE(NavigationItem)
