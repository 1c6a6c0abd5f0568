#pragma once

// One system-wide hotkey binding of the settings document.

#include "enum/enum.h"
#include "models/record.h"

#include <QSet>

#include <optional>

struct HotKeyAction
{
    HotAction action = HotAction::start;
    // The physical key as its USB HID usage code: usage page in the upper 16 bits, usage id in the lower 16.
    std::optional<qint64> key;
    // Written as an array of wire names; a name given twice counts once.
    QSet<KeyboardModifier> modifiers;

    ORVANE_RECORD(HotKeyAction, ORVANE_REQUIRED(action), ORVANE_FIELD(key), ORVANE_FIELD(modifiers))
};
