#pragma once

// The size of the application's view in logical pixels.

#include "models/record.h"

struct ViewSize
{
    double width = 0;
    double height = 0;

    ORVANE_RECORD(ViewSize, ORVANE_FIELD(width), ORVANE_FIELD(height))
};
