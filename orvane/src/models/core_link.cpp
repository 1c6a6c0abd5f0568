#include "models/core_link.h"

namespace ActionResultExt
{
Result<Json> toResult(const ActionResult &result)
{
    if (result.code == ResultType::success)
        return Result<Json>::success(result.data);
    return Result<Json>::error(rec::jsonText(result.data));
}
} // namespace ActionResultExt
