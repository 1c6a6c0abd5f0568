/*
 * Exercises future-backed cells whose producers wait on a per-request signal until the test
 * releases them, which lets each test decide exactly when an answer arrives. fetchProvider watches
 * requestProvider and suspends on the gate for that request number, and sumProvider awaits
 * fetchProvider before it watches offsetProvider. Tests read the cell as an AsyncValue that is
 * loading, holds data or holds an error, keep autoDispose cells alive with listen subscriptions,
 * and await results through container.future. A gate must be opened only after the read or future
 * call that starts the producer, because only producers already suspended on the signal are
 * resumed.
 */
#include "providers/state_container.h"
#include "support/posted_events_run.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QObject>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <stdexcept>

// Holds a producer until the test opens it.
class Gate : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void opened();
};

namespace {

// One gate per request number, kept for the whole run so that no waiting producer outlives its gate.
Gate &gate(int request)
{
    // Gate is a QObject, so it can't be copied or moved into the map and is held by pointer
    // instead; the static map keeps every gate alive until the process ends.
    static std::map<int, std::unique_ptr<Gate>> gates;
    auto &entry = gates[request];
    if (!entry) {
        entry = std::make_unique<Gate>();
    }
    return *entry;
}

void open(int request)
{
    // Resumes each producer that is suspended on this request's signal at the moment of emission;
    // a producer that starts waiting afterwards misses it.
    Q_EMIT gate(request).opened();
}

// Counts producer starts; overriddenCellHoldsDataAtOnce resets it and then expects it to stay at
// zero.
int runs = 0;

// Both are kept alive with fixed defaults; most tests override the request so that each test uses
// its own gate numbers.
const StateProvider<int> requestProvider{"requestProvider", Lifetime::keepAlive, [] { return 1; }};
const StateProvider<int> offsetProvider{"offsetProvider", Lifetime::keepAlive, [] { return 0; }};

// Answers request n with n * 100 once its gate opens; a negative request fails.
const FutureProvider<int> fetchProvider{"fetchProvider", Lifetime::autoDispose, [](Ref ref) -> QCoro::Task<int> {
                                            ++runs;
                                            const int request = ref.watch(requestProvider);
                                            // Nothing past this line runs until open(request) is
                                            // called for this same number, for example open(10)
                                            // for request 10.
                                            co_await qCoro(&gate(request), &Gate::opened);
                                            if (request < 0) {
                                                throw std::runtime_error("request refused");
                                            }
                                            co_return request * 100;
                                        }};

// Waits for another asynchronous cell, then watches a cell after the wait.
const FutureProvider<int> sumProvider{"sumProvider", Lifetime::autoDispose, [](Ref ref) -> QCoro::Task<int> {
                                          // The offset is watched only after the await, and the
                                          // last test checks that this late watch still makes a
                                          // change to offset recompute the sum.
                                          const int fetched = co_await ref.future(fetchProvider);
                                          co_return fetched + ref.watch(offsetProvider);
                                      }};

const FutureProviderFamily<QString, QString> echoProvider{
    "echoProvider", Lifetime::autoDispose, [](Ref, QString text) -> QCoro::Task<QString> { co_return text + text; }};

} // namespace

class TestAsyncProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsThenHoldsData()
    {
        ProviderContainer container({requestProvider.overrideWithValue(10)});
        QList<AsyncValue<int>> heard;
        // The subscription keeps the autoDispose cell alive for the rest of the test; the callback
        // records every value delivered.
        Subscription subscription = container.listen(fetchProvider, [&](const AsyncValue<int> &v) { heard.append(v); });

        const AsyncValue<int> first = container.read(fetchProvider);
        // This first read starts the producer, which stops at gate 10, so the cell is loading with
        // no data yet.
        QVERIFY(first.isLoading());
        QVERIFY(!first.hasValue());

        open(10);
        QTRY_VERIFY(!container.read(fetchProvider).isLoading());
        QCOMPARE(container.read(fetchProvider).value(), std::optional<int>(1000));
        // Only the change to data (10 * 100 = 1000) reaches the listener; the initial loading
        // state is not delivered to it.
        QCOMPARE(heard.size(), 1);
    }

    void keepsLastDataWhileLoadingAgain()
    {
        ProviderContainer container({requestProvider.overrideWithValue(20)});
        Subscription subscription = container.listen(fetchProvider, [](const AsyncValue<int> &) {});
        open(20);
        QTRY_VERIFY(container.read(fetchProvider).hasValue());

        // Changing the watched request reruns the producer, and the cell keeps the previous data
        // (20 * 100 = 2000) while it loads again.
        container.notifier(requestProvider).setState(21);
        const AsyncValue<int> reloading = container.read(fetchProvider);
        QVERIFY(reloading.isLoading());
        QCOMPARE(reloading.value(), std::optional<int>(2000));

        open(21);
        QTRY_VERIFY(!container.read(fetchProvider).isLoading());
        QCOMPARE(container.read(fetchProvider).value(), std::optional<int>(2100));
    }

    void latestRequestWins()
    {
        ProviderContainer container({requestProvider.overrideWithValue(30)});
        Subscription subscription = container.listen(fetchProvider, [](const AsyncValue<int> &) {});
        // Two producers are now suspended, one for 30 and one for 31, and only the later one
        // counts.
        container.notifier(requestProvider).setState(31);

        open(31);
        QTRY_VERIFY(!container.read(fetchProvider).isLoading());
        open(30); // the older request answers late
        // This gives the late answer from request 30 its chance to be applied; the value must stay
        // 31 * 100 = 3100.
        QVERIFY(waitUntilPostedEventsRun());
        QCOMPARE(container.read(fetchProvider).value(), std::optional<int>(3100));
    }

    void errorKeepsLastData()
    {
        ProviderContainer container({requestProvider.overrideWithValue(40)});
        Subscription subscription = container.listen(fetchProvider, [](const AsyncValue<int> &) {});
        open(40);
        QTRY_VERIFY(container.read(fetchProvider).hasValue());

        container.notifier(requestProvider).setState(-40);
        // The producer for -40 throws after its gate opens; the error state keeps the last data,
        // 40 * 100 = 4000.
        open(-40);
        QTRY_VERIFY(container.read(fetchProvider).hasError());
        const AsyncValue<int> failed = container.read(fetchProvider);
        QVERIFY(!failed.isLoading());
        QCOMPARE(failed.errorText(), QStringLiteral("request refused"));
        QCOMPARE(failed.value(), std::optional<int>(4000));
    }

    void futureAnswersWithTheLatestRequest()
    {
        ProviderContainer container({requestProvider.overrideWithValue(50)});
        // This runs inside waitFor's event loop after future() has started the run for 50. The
        // cell is switched to 51 before gate 50 opens, and gate 51 opens one turn later, so the
        // awaited result must be 51 * 100.
        QTimer::singleShot(0, [&] {
            container.notifier(requestProvider).setState(51);
            open(50);
            QTimer::singleShot(0, [] { open(51); });
        });
        QCOMPARE(QCoro::waitFor(container.future(fetchProvider)), 5100);
    }

    void futureThrowsTheError()
    {
        ProviderContainer container({requestProvider.overrideWithValue(-60)});
        // The gate is opened from the event loop so that the producer is already waiting when it
        // fires; the future then rethrows the producer's error.
        QTimer::singleShot(0, [] { open(-60); });
        QCOMPARE(outcomeOf(container.future(fetchProvider)).errorText(), QStringLiteral("request refused"));
    }

    void computationWaitsForAnotherCellAndWatchesAfterTheWait()
    {
        ProviderContainer container({requestProvider.overrideWithValue(70)});
        Subscription subscription = container.listen(sumProvider, [](const AsyncValue<int> &) {});
        open(70);
        QTRY_VERIFY(container.read(sumProvider).hasValue());
        QCOMPARE(container.read(sumProvider).value(), std::optional<int>(7000));

        // Only the offset changes, so sumProvider reaches 7000 + 5 = 7005 and ends up not loading.
        container.notifier(offsetProvider).setState(5);
        QTRY_COMPARE(container.read(sumProvider).value(), std::optional<int>(7005));
        QVERIFY(!container.read(sumProvider).isLoading());
    }

    void overriddenCellHoldsDataAtOnce()
    {
        runs = 0;
        // Overriding the future cell with a value gives data on the first read without starting
        // the producer, as the unchanged run count shows.
        ProviderContainer container({fetchProvider.overrideWithValue(7)});
        const AsyncValue<int> value = container.read(fetchProvider);
        QVERIFY(!value.isLoading());
        QCOMPARE(value.value(), std::optional<int>(7));
        QCOMPARE(runs, 0);
    }

    void producerFinishingAtOnceIsApplied()
    {
        ProviderContainer container;
        // The echo producer never suspends, so it finishes during its first resume and the result
        // "ab" + "ab" is applied anyway; a family cell is named as name(argument).
        QCOMPARE(QCoro::waitFor(container.future(echoProvider("ab"))), QStringLiteral("abab"));
        QCOMPARE(echoProvider("ab").toString(), QStringLiteral("echoProvider(ab)"));
    }

    void disposedCellIgnoresItsLateAnswer()
    {
        // Each gate opens once: QCoro 0.8's signal awaiter crashes when its signal fires twice before it resumes.
        {
            ProviderContainer container({requestProvider.overrideWithValue(80)});
            QVERIFY(container.read(fetchProvider).isLoading());
            // The cell has no listener, so disposeUnused removes it while its producer is still
            // waiting on gate 80.
            container.disposeUnused();
            QVERIFY(!container.exists(fetchProvider));
            open(80); // nobody is there to take it
            QVERIFY(waitUntilPostedEventsRun());
            QVERIFY(!container.exists(fetchProvider));

            container.notifier(requestProvider).setState(81);
            // After disposal, a read creates a fresh cell whose run waits on gate 81.
            QVERIFY(container.read(fetchProvider).isLoading()); // a new run
        }
        // The run for 81 is still suspended when the container is destroyed; opening its gate
        // afterwards lets that producer resume, and the event turn must then complete.
        open(81); // after the container went away
        QVERIFY(waitUntilPostedEventsRun());
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_async_provider, TestAsyncProvider)
#include "tst_async_provider.moc"
