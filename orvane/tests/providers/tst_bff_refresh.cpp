// The account snapshot cell: the client's snapshot as it was when the trigger last rose.

#include "bff_test_support.h"
#include "fixture_backend_process.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/provider_container.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QTest>

class BffRefreshTest : public QObject
{
    Q_OBJECT

private:
    FixtureBackendProcess m_backend;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
    }

    void theSnapshotReachesReadersWhenTheTriggerRises()
    {
        const BffTestStores stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
        ProviderContainer container;
        QCOMPARE(container.read(bffMeCacheProvider), std::nullopt);
        QVERIFY(outcomeOf(BffService::instance()->login(FixtureBackendProcess::demoEmail,
                                                        FixtureBackendProcess::demoPassword))
                    .value);
        const std::optional<BffMeResponse> me = outcomeOf(BffService::instance()->fetchMe()).value;
        QVERIFY(me);
        // Fetched, but nobody raised the trigger yet.
        QCOMPARE(container.read(bffMeCacheProvider), std::nullopt);
        container.notifier(bffMeCacheTriggerProvider).add();
        QCOMPARE(container.read(bffMeCacheProvider), me);
        // Signed out: the snapshot is gone from the client, and from the cell at the next rise.
        QVERIFY(outcomeOf(BffService::instance()->clearToken()).value);
        QCOMPARE(container.read(bffMeCacheProvider), me);
        container.notifier(bffMeCacheTriggerProvider).add();
        QCOMPARE(container.read(bffMeCacheProvider), std::nullopt);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_bff_refresh, BffRefreshTest)
#include "tst_bff_refresh.moc"
