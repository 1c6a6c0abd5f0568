/*
 * Computes an order's payable amount.
 */
#include "services/bff_order_check_result.h"

#include <algorithm>

BffOrderCheckResult BffOrderCheckResult::forPrice(qint64 priceFen, qint64 discountFen)
{
    qint64 payable = 0;
    // Saturates instead of overflowing for extreme values.
    if (__builtin_sub_overflow(priceFen, discountFen, &payable)) {
        // An overflow keeps the price for a negative discount, else 0; the clamp then makes price
        // 100, discount -20 give 100.
        payable = discountFen < 0 ? priceFen : 0;
    }
    return BffOrderCheckResult{priceFen, discountFen, std::clamp<qint64>(payable, 0, std::max<qint64>(priceFen, 0))};
}

ORVANE_RECORD_DEFINE(BffOrderCheckResult)
