#include "app/delay_test.h"

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "common/collection_ext.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/error_text.h"
#include "common/string_ext.h"
#include "common/with_timeout.h"
#include "core/core_controller.h"
#include "core/group_sort.h"
#include "providers/app_state_providers.h"
#include "providers/group_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"

#include <QCoroTimer>
#include <QTimer>

#include <stdexcept>
#include <vector>

namespace {

QCoro::Task<bool> awaitAll(std::vector<Completer<bool>> tests)
{
    for (const Completer<bool> &test : tests)
        co_await test.future();
    co_return true;
}

// Marks and results arriving in a burst are stored together, in order, once per turn of the event loop: each
// store makes a new result map, which costs as much as the map is long.
void storeSoon(const Delay &delay)
{
    static QList<Delay> pending;
    pending.append(delay);
    if (pending.size() > 1)
        return;
    QTimer::singleShot(0, [] {
        const QList<Delay> results = std::exchange(pending, {});
        try {
            appRef().notifier(delayDataSourceProvider).setDelays(results);
        } catch (const std::logic_error &) {
            // The container went away meanwhile (the application's end): nothing is left to show them.
        }
    });
}

QCoro::Task<void> testInto(QString name, std::optional<QString> testUrl, Completer<bool> finished)
{
    try {
        co_await ProxiesControllerExt::proxyDelayTest(name, std::move(testUrl));
        finished.complete(true);
    } catch (...) {
        // One line's failure (the core gone meanwhile) ends only that test.
        commonPrint().log(QStringLiteral("delayTest %1: %2").arg(name, errorText(std::current_exception())),
                          LogLevel::warning);
        finished.complete(false);
    }
}

} // namespace

QCoro::Task<void> ProxiesControllerExt::proxyDelayTest(QString name, std::optional<QString> testUrl)
{
    const SelectedProxyState resolved = GroupSort::computeRealSelectedProxyState(name, appRef().read(groupsProvider),
                                                                                 appRef().read(selectedMapProvider));
    const QString url = StringNullExt::takeFirstValid(resolved.testUrl, {appRef().read(realTestUrlProvider(testUrl))});
    if (resolved.proxyName.isEmpty())
        co_return;
    storeSoon(Delay{.name = resolved.proxyName, .url = url, .value = 0});
    const Delay timedOut{.name = resolved.proxyName, .url = url, .value = -1};
    TimeoutOptions<Delay> options{.timeout = delayTestTimeout, .onTimeout = [timedOut] { return timedOut; }};
    const Delay measured = co_await withTimeout(coreController().getDelay(url, resolved.proxyName), std::move(options));
    storeSoon(measured);
}

QCoro::Task<void> ProxiesControllerExt::delayTest(QStringList names, std::optional<QString> testUrl)
{
    names.removeDuplicates();
    std::vector<Completer<bool>> running;
    running.reserve(names.size());
    for (const QString &name : names) {
        // Each start marks its line running and sends its request; a slice of them per turn of the event loop
        // keeps a long list from holding the user-interface thread.
        if (!running.empty() && running.size() % delayStartSlice == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        running.emplace_back();
        runGuarded(testInto(name, testUrl, running.back()));
    }
    for (std::vector<Completer<bool>> &batch : ListExt::batch(running, delayBatchSize)) {
        TimeoutOptions<bool> options{.timeout = delayBatchTimeout, .onTimeout = [] { return false; }};
        co_await withTimeout(awaitAll(std::move(batch)), std::move(options));
    }
    addSortNum();
}
