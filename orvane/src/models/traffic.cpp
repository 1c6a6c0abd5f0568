/*
 * Sums a traffic sample and formats its two rates as text; also defines the Traffic record.
 */
#include "models/traffic.h"

#include "common/num_ext.h"

Number TrafficExt::speed(const Traffic &traffic)
{
    return traffic.up + traffic.down;
}

QString TrafficExt::speedText(const Traffic &traffic)
{
    return QStringLiteral("↑ %1/s   ↓ %2/s")
        .arg(NumExt::traffic(traffic.up.toDouble()).show(), NumExt::traffic(traffic.down.toDouble()).show());
}

ORVANE_RECORD_DEFINE(Traffic)
