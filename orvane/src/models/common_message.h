#pragma once

// One queued in-app notice.

#include "models/callback.h"
#include "models/record.h"

#include <QString>

#include <chrono>
#include <optional>

// The button of a notice: it removes the notice and runs the action.
struct MessageAction
{
    QString label;
    Callback<void()> action;

    ORVANE_STATE_RECORD(MessageAction, ORVANE_FIELD(label), ORVANE_FIELD(action, rec::CallbackText{}))
};

struct CommonMessage
{
    // A version-4 UUID per notice.
    QString id;
    QString text;
    rec::Duration duration = std::chrono::seconds(3);
    std::optional<MessageAction> actionState;

    ORVANE_STATE_RECORD(CommonMessage, ORVANE_FIELD(id), ORVANE_FIELD(text), ORVANE_FIELD(duration),
                        ORVANE_FIELD(actionState))
};
