#pragma once

#include "models/record.h"

// The price of a plan period with an optional coupon, in fen, as the purchase page computes it.
struct BffOrderCheckResult
{
    qint64 originalFen = 0;
    qint64 discountFen = 0;
    qint64 payableFen = 0;

    ORVANE_RECORD(BffOrderCheckResult, ORVANE_FIELD(originalFen), ORVANE_FIELD(discountFen), ORVANE_FIELD(payableFen))

    // The price less the discount, kept within 0 and the price.
    static BffOrderCheckResult forPrice(qint64 priceFen, qint64 discountFen);
};
