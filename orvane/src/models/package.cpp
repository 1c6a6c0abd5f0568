/*
 * Emits the record definitions for the empty package record.
 */
#include "models/package.h"

ORVANE_RECORD_DEFINE(Package)
