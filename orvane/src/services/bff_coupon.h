#pragma once

#include "models/record.h"
#include "services/bff_json_readers.h"

// A coupon the backend accepted; its value is the discount in fen.
struct BffCoupon
{
    QString code;
    QString name;
    qint64 valueFen = 0;

    ORVANE_RECORD(BffCoupon, ORVANE_FIELD(code, "code", bffcodec::Text{}), ORVANE_FIELD(name, "name", bffcodec::Text{}),
                  ORVANE_FIELD(valueFen, "value", bffcodec::Int{}))
};
