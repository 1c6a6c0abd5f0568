/*
 * Emits the definitions that ORVANE_RECORD declares for BffCoupon.
 */
#include "services/bff_coupon.h"

ORVANE_RECORD_DEFINE(BffCoupon)
