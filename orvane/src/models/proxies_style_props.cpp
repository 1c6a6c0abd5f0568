/*
 * Emits the record definitions for the line-list style settings.
 */
#include "models/proxies_style_props.h"

ORVANE_RECORD_DEFINE(ProxiesStyleProps)
