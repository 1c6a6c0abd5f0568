// The outgoing-HTTP state follows the settings cells it is bound to, and stops when the binding goes.

#include "common/app_user_agent.h"
#include "common/outgoing_http_state.h"
#include "providers/app_state_providers.h"
#include "providers/outgoing_http_binding.h"
#include "providers/settings_providers.h"
#include "providers/state_container.h"
#include "support/test_registry.h"

#include <QTest>

class OutgoingHttpBindingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheSettings()
    {
        KelvoConfig patch;
        patch.mixedPort = 7999;
        NetworkProps network;
        network.systemProxy = false;
        // The container starts with mixed port 7999 and the system proxy off, so the first checks
        // show these values right after binding.
        ProviderContainer container(
            {patchKelvoConfigProvider.overrideWithValue(patch), networkSettingProvider.overrideWithValue(network)});
        // The binding applies the current cell values at once and follows later writes for as long
        // as it is kept.
        auto binding = bindOutgoingHttpState(container);
        QCOMPARE(outgoingHttpState().mixedPort(), 7999);
        QCOMPARE(outgoingHttpState().systemProxyOn(), false);
        // With no globalUa set in the patch, the application's own user agent is used; once set,
        // "custom/2" replaces it.
        QCOMPARE(outgoingHttpState().applicationUserAgent(), AppUserAgent::application());
        QCOMPARE(outgoingHttpState().proxyRunning(), false);

        container.notifier(patchKelvoConfigProvider).update([](KelvoConfig next) {
            next.mixedPort = 7111;
            next.globalUa = QStringLiteral("custom/2");
            return next;
        });
        container.notifier(networkSettingProvider).update([](NetworkProps next) {
            next.systemProxy = true;
            return next;
        });
        // Both writes reach the state, each coming from a different settings cell.
        QCOMPARE(outgoingHttpState().mixedPort(), 7111);
        QCOMPARE(outgoingHttpState().systemProxyOn(), true);
        QCOMPARE(outgoingHttpState().applicationUserAgent(), QStringLiteral("custom/2"));

        // A set run time, 0 included, is a running proxy; none is a stopped one.
        container.notifier(runTimeProvider).setState(qint64(0));
        QCOMPARE(outgoingHttpState().proxyRunning(), true);
        container.notifier(runTimeProvider).setState(std::nullopt);
        QCOMPARE(outgoingHttpState().proxyRunning(), false);

        // Clearing the binding stops the following: the later port 7222 is not applied, so the
        // state keeps 7111.
        binding.clear();
        container.notifier(patchKelvoConfigProvider).update([](KelvoConfig next) {
            next.mixedPort = 7222;
            return next;
        });
        QCOMPARE(outgoingHttpState().mixedPort(), 7111);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_outgoing_http_binding, OutgoingHttpBindingTest)
#include "tst_outgoing_http_binding.moc"
