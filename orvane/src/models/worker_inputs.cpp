/*
 * Out-of-line record definitions for the worker input records ComputeGroupsState and
 * MakeRealProfileState.
 */
#include "models/worker_inputs.h"

ORVANE_RECORD_DEFINE(ComputeGroupsState)
ORVANE_RECORD_DEFINE(MakeRealProfileState)
