/*
 * Instantiates the record definition of one hotkey binding.
 */
#include "models/hot_key_action.h"

ORVANE_RECORD_DEFINE(HotKeyAction)
