/*
 * Emits the record definitions for the field-less SystemUiOverlayStyle through
 * ORVANE_RECORD_DEFINE.
 */
#include "models/system_ui_overlay_style.h"

ORVANE_RECORD_DEFINE(SystemUiOverlayStyle)
