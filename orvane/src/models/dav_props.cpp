/*
 * Instantiates the record definition of the WebDAV backup target.
 */
#include "models/dav_props.h"

ORVANE_RECORD_DEFINE(DAVProps)
