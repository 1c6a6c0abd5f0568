#pragma once

// The messages of the core link: the request, the reply (also the carrier of events) and the event.

#include "enum/enum.h"
#include "models/action_method.h"
#include "models/record.h"
#include "models/result.h"

#include <QString>

#include <optional>

// A request to the core.
struct Action
{
    ActionMethod method = ActionMethod::message;
    Json data; // the JSON text of a parameter record, a path, a boolean or null
    std::optional<QString> id;

    ORVANE_RECORD(Action, ORVANE_REQUIRED(method), ORVANE_REQUIRED(data), ORVANE_FIELD(id))
};

// A reply, or an event when `id` is the empty text and `data` holds a CoreEvent. A reply without "code" (or with
// "code": null) is a success.
struct ActionResult
{
    ActionMethod method = ActionMethod::message;
    Json data;
    std::optional<QString> id;
    ResultType code = ResultType::success;

    ORVANE_RECORD(ActionResult, ORVANE_REQUIRED(method), ORVANE_FIELD(data), ORVANE_FIELD(id), ORVANE_FIELD(code))
};

namespace ActionResultExt {
// Success carries the data; an error carries the data as text (null as "null") as its message.
Result<Json> toResult(const ActionResult &result);
} // namespace ActionResultExt

// An event of the core: a JSON object for log, delay and request, a text for loaded and crash.
struct CoreEvent
{
    CoreEventType type = CoreEventType::log;
    Json data;

    ORVANE_RECORD(CoreEvent, ORVANE_REQUIRED(type), ORVANE_FIELD(data))
};
