/*
 * Instantiates the state-record definition of one dialog input description.
 */
#include "models/field.h"

ORVANE_STATE_RECORD_DEFINE(Field)
