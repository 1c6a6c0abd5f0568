/*
 * Holds the record definition of BffOrder, whose fields the header lists.
 */
#include "services/bff_order.h"

ORVANE_RECORD_DEFINE(BffOrder)
