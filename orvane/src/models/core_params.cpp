#include "models/core_params.h"

ORVANE_RECORD_DEFINE(InitParams)
ORVANE_RECORD_DEFINE(SetupParams)
ORVANE_RECORD_DEFINE(UpdateParams)
ORVANE_RECORD_DEFINE(ChangeProxyParams)
ORVANE_RECORD_DEFINE(UpdateGeoDataParams)
