/*
 * Emits the out-of-line record definitions for Rule through ORVANE_RECORD_DEFINE.
 */
#include "models/rule.h"

ORVANE_RECORD_DEFINE(Rule)
