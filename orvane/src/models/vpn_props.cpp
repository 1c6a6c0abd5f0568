/*
 * Out-of-line record definitions for AccessControlProps and VpnProps, one macro each.
 */
#include "models/vpn_props.h"

ORVANE_RECORD_DEFINE(AccessControlProps)
ORVANE_RECORD_DEFINE(VpnProps)
