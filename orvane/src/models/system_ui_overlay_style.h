#pragma once

// The style of the system's overlay bars (status and navigation bars). Desktop windows have none, so the style
// sets nothing; the application state still carries it for the home page.

#include "models/record.h"

struct SystemUiOverlayStyle
{
    ORVANE_RECORD(SystemUiOverlayStyle)
};
