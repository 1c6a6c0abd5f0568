#pragma once

// An installed application package, the element type of the application state's package list. No platform this
// application runs on lists packages, so the record carries nothing.

#include "models/record.h"

struct Package
{
    ORVANE_RECORD(Package)
};
