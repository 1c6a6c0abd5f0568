/*
 * Out-of-line record definitions for Metadata and TrackerInfo, one macro each.
 */
#include "models/tracker_info.h"

ORVANE_RECORD_DEFINE(Metadata)
ORVANE_RECORD_DEFINE(TrackerInfo)
