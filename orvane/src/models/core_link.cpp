/*
 * Turns a core reply into a result and defines the link's three records.
 */
#include "models/core_link.h"

namespace ActionResultExt {
Result<Json> toResult(const ActionResult &result)
{
    // Any code other than success gives an error result.
    if (result.code == ResultType::success)
        return Result<Json>::success(result.data);
    return Result<Json>::error(rec::jsonText(result.data));
}
} // namespace ActionResultExt

ORVANE_RECORD_DEFINE(Action)
ORVANE_RECORD_DEFINE(ActionResult)
ORVANE_RECORD_DEFINE(CoreEvent)
