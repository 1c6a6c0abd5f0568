/*
 * Out-of-line record definition of ViewSize through ORVANE_RECORD_DEFINE.
 */
#include "models/view_size.h"

ORVANE_RECORD_DEFINE(ViewSize)
