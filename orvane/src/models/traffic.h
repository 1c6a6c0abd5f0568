#pragma once

// One traffic sample: bytes per second in the live samples, totals in the total-traffic reply.

#include "models/number.h"
#include "models/record.h"

#include <QString>

// The figures keep the JSON number as the core sent it, integer or real; they are not truncated.
struct Traffic
{
    Number up;
    Number down;

    ORVANE_RECORD(Traffic, ORVANE_FIELD(up, rec::NumberCodec{}), ORVANE_FIELD(down, rec::NumberCodec{}))
};

namespace TrafficExt {
// Up plus down.
Number speed(const Traffic &traffic);
// "↑ 1.5KB/s   ↓ 20MB/s"
QString speedText(const Traffic &traffic);
} // namespace TrafficExt
