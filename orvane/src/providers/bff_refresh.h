#pragma once

// The account snapshot as the screens watch it.

#include "providers/provider.h"
#include "services/bff_me_response.h"

#include <optional>

// The backend client's snapshot of the last successful account fetch, read again only when
// bffMeCacheTriggerProvider rises: a part that fetched the account raises it to pass the new snapshot on. Kept
// alive.
extern const Provider<std::optional<BffMeResponse>> bffMeCacheProvider;
