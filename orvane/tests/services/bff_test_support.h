#pragma once

#include "common/secret_store_memory.h"
#include "config/bff_endpoints.h"
#include "services/bff_base_url_resolver.h"
#include "services/bff_credentials.h"
#include "services/bff_service.h"
#include "services/bff_timeouts.h"
#include "services/memory_bff_storage.h"

#include <QCoroTask>

#include <memory>

struct BffTestStores
{
    std::shared_ptr<MemoryBffPreferenceStore> preferences = std::make_shared<MemoryBffPreferenceStore>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
};

// Time bounds short enough for tests, long enough for a loaded machine.
inline BffTimeouts fastBffTimeouts()
{
    using std::chrono::milliseconds;
    BffTimeouts timeouts;
    timeouts.clientConnect = milliseconds(3000);
    timeouts.clientSend = milliseconds(3000);
    timeouts.clientReceive = milliseconds(3000);
    timeouts.probeConnect = milliseconds(1500);
    timeouts.probeReceive = milliseconds(1500);
    timeouts.seedConnect = milliseconds(1500);
    timeouts.seedHeaders = milliseconds(1500);
    timeouts.resolution = milliseconds(6000);
    return timeouts;
}

// A client state as at the start of a run: fresh stores, no token, no snapshot, nothing resolved.
inline BffTestStores resetBffClientState(const BffEndpointSet &endpoints)
{
    setBffEndpointsOverride(endpoints);
    bffTimeouts() = fastBffTimeouts();
    BffTestStores stores;
    installBffStorage(stores.preferences, stores.secrets);
    BffCredentials::forgetCachedToken();
    BffService::resetBaseUrlCache();
    QCoro::waitFor(BffService::instance()->clearToken());
    // Installed again: the removal above is no secret of the run under test (a clear copy it puts in place is read).
    installBffStorage(stores.preferences, stores.secrets);
    BffService::resetBaseUrlCache();
    return stores;
}

inline BffEndpointSet endpointsOf(const QString &baseUrl)
{
    return BffEndpointSet{{baseUrl}, {baseUrl + QStringLiteral("/config.json")}, baseUrl};
}
