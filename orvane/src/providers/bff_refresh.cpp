/*
 * Defines the kept-alive cell exposing the backend client's cached account snapshot.
 */
#include "providers/bff_refresh.h"

#include "providers/app_state_providers.h"
#include "providers/ref.h"
#include "services/bff_service.h"

const Provider<std::optional<BffMeResponse>> bffMeCacheProvider{"bffMeCacheProvider", Lifetime::keepAlive,
                                                                [](Ref &ref) {
                                                                    // Watched only as a dependency: each change of the
                                                                    // trigger reads the cache again, and its value is
                                                                    // unused.
                                                                    ref.watch(bffMeCacheTriggerProvider);
                                                                    return BffService::cachedMe();
                                                                }};
