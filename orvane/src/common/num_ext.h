#pragma once

#include "common/traffic_show.h"

#include <QString>

namespace NumExt {

// The number with one decimal, trailing zeros and a trailing point removed: 12.0 -> "12", 12.5 -> "12.5".
QString fixed(double number);

// Bytes in the largest of B, KB, MB, GB, TB that leaves a value of at least 1 (at most four divisions by 1024).
TrafficShow traffic(double bytes);

// The text scale that sizes follow (1.0 unless the theme sets another).
double textScale();
void setTextScale(double scale);

// A size grown or shrunk by half the text scale's distance from 1: number x ((scale - 1) x 0.5 + 1).
double ap(double number, double scale);
double ap(double number);
// Like ap, but it only ever shrinks.
double mAp(double number, double scale);
double mAp(double number);

} // namespace NumExt
