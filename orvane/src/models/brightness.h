#pragma once

// The platform's brightness.

#include "enum/enum_table.h"

ORVANE_ENUM(Brightness, light, dark)
