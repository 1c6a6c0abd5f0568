/*
 * Tests the asynchronous helpers: retry, which reruns a task until its result is accepted;
 * withTimeout, which races an operation against a timeout and runs a clean-up later; Completer, a
 * one-shot result shared by its copies; and commonToJSON, which parses text either in place or on
 * a worker depending on its length. The coroutines in the anonymous namespace give a value or
 * throw after a delay. failsWith drives a task to its end and checks the type of the exception it
 * ended with. Tests whose operation loses to the timeout then wait, with waitUntilTimersRunOut,
 * for up to that operation's delay.
 */
#include "common/completer.h"
#include "common/json_decode.h"
#include "common/retry.h"
#include "common/with_timeout.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "support/timers_run_out.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTest>

#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Yields the value only after the delay, so a test picks whether the operation beats or loses to a
// timeout.
template <typename T>
QCoro::Task<T> valueAfter(T value, std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    co_return value;
}

// Throws only after the delay, so the error arrives from a running coroutine rather than when the
// task is created.
QCoro::Task<int> failAfter(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw std::runtime_error("operation failed");
}

// True only when the task ends with an exception matching Error, including derived types; false
// when it yields a value or throws anything else.
template <typename Error, typename T>
bool failsWith(QCoro::Task<T> task)
{
    // An empty pointer means the task produced a value.
    const std::exception_ptr error = outcomeOf(std::move(task)).error;
    if (!error) {
        return false;
    }
    // The stored exception is rethrown so the catch clauses can match it by type.
    try {
        std::rethrow_exception(error);
    } catch (const Error &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

class AsyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retryRunsUntilTheResultIsAccepted_data();
    void retryRunsUntilTheResultIsAccepted();
    void retryWaitsTheDelayBetweenRuns();
    void retryPassesTheTaskErrorOn();
    void withTimeoutYieldsTheValueInTime();
    void withTimeoutYieldsOnTimeoutWhenLate();
    void withTimeoutDefaultsToTheEmptyValue();
    void withTimeoutPassesTheOperationErrorOn();
    void withTimeoutOfAVoidOperation();
    void cleanupRunsLateAlsoAfterAnEarlyCompletion();
    void cleanupSkippedWhenItsContextIsGone();
    void completerCompletesOnceForEveryAwaiter();
    void completerCarriesAnError();
    void commonToJSONDecodesInPlaceAndOnAWorker_data();
    void commonToJSONDecodesInPlaceAndOnAWorker();
    void commonToJSONFailsWithTheParseError_data();
    void commonToJSONFailsWithTheParseError();
};

void AsyncTest::retryRunsUntilTheResultIsAccepted_data()
{
    // Runs are counted from 1, so 0 never matches and every attempt is rejected.
    QTest::addColumn<int>("acceptedAtRun"); // 0: never
    QTest::addColumn<int>("maxAttempts");
    QTest::addColumn<int>("expectedRuns");
    QTest::addColumn<int>("expectedResult");
    QTest::newRow("first run accepted") << 1 << 3 << 1 << 1;
    QTest::newRow("second run accepted") << 2 << 3 << 2 << 2;
    QTest::newRow("never accepted, defaults") << 0 << 3 << 3 << 3;
    QTest::newRow("never accepted, five attempts") << 0 << 5 << 5 << 5;
    // Even with maxAttempts 0 the task runs once.
    QTest::newRow("at least one attempt") << 0 << 0 << 1 << 1;
}

void AsyncTest::retryRunsUntilTheResultIsAccepted()
{
    QFETCH(int, acceptedAtRun);
    QFETCH(int, maxAttempts);
    QFETCH(int, expectedRuns);
    QFETCH(int, expectedResult);
    int runs = 0;
    auto task = [&runs]() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        co_return ++runs;
    };
    // Returning true asks for another run. Each run returns its own number, so in "second run
    // accepted" run 1 returns 1 ≠ 2 and is retried, and run 2 returns 2 and is kept.
    auto retryIf = [acceptedAtRun](const int &result) { return result != acceptedAtRun; };
    // Once every attempt is rejected, the last run's result comes back: 3 after three attempts.
    const int result = QCoro::waitFor(retry(retryIf, task, maxAttempts, 10ms));
    QCOMPARE(runs, expectedRuns);
    QCOMPARE(result, expectedResult);
}

void AsyncTest::retryWaitsTheDelayBetweenRuns()
{
    QElapsedTimer clock;
    clock.start();
    QList<qint64> startedAt;
    auto task = [&]() -> QCoro::Task<std::optional<int>> {
        startedAt.append(clock.elapsed());
        co_return std::nullopt;
    };
    // With only retryIf and the task given, the test expects three runs at least 180 ms apart.
    const auto result = QCoro::waitFor(retry([](const std::optional<int> &value) { return !value.has_value(); }, task));
    QVERIFY(!result.has_value());
    QCOMPARE(startedAt.size(), 3);
    QVERIFY2(startedAt[1] - startedAt[0] >= 180, qPrintable(QString::number(startedAt[1] - startedAt[0])));
    QVERIFY2(startedAt[2] - startedAt[1] >= 180, qPrintable(QString::number(startedAt[2] - startedAt[1])));
}

void AsyncTest::retryPassesTheTaskErrorOn()
{
    int runs = 0;
    auto task = [&runs]() -> QCoro::Task<int> {
        ++runs;
        co_return co_await failAfter(1ms);
    };
    // retryIf would accept a rerun, yet only one run happens: a thrown error ends retry instead of
    // starting another attempt.
    QVERIFY(failsWith<std::runtime_error>(retry([](const int &) { return true; }, task, 3, 10ms)));
    QCOMPARE(runs, 1);
}

void AsyncTest::withTimeoutYieldsTheValueInTime()
{
    TimeoutOptions<int> options;
    options.timeout = 2s;
    options.onTimeout = [] { return -1; };
    // The value arrives after 10 ms, well inside 2 s, so onTimeout is never called.
    QCOMPARE(QCoro::waitFor(withTimeout(valueAfter(7, 10ms), options)), 7);
}

void AsyncTest::withTimeoutYieldsOnTimeoutWhenLate()
{
    TimeoutOptions<QString> options;
    options.timeout = 50ms;
    options.onTimeout = [] { return QStringLiteral("timed out"); };
    QCOMPARE(QCoro::waitFor(withTimeout(valueAfter(QStringLiteral("late"), 400ms), options)),
             QStringLiteral("timed out"));
    QVERIFY(waitUntilTimersRunOut(400ms)); // the losing operation finishes unobserved
}

void AsyncTest::withTimeoutDefaultsToTheEmptyValue()
{
    TimeoutOptions<std::optional<int>> options;
    options.timeout = 30ms;
    // No onTimeout is set, so a timeout yields the default-constructed value, here nullopt.
    QCOMPARE(QCoro::waitFor(withTimeout(valueAfter(std::optional<int>(5), 300ms), options)), std::nullopt);
    QVERIFY(waitUntilTimersRunOut(300ms));
}

void AsyncTest::withTimeoutPassesTheOperationErrorOn()
{
    TimeoutOptions<int> options;
    options.timeout = 2s;
    // An error raised before the timeout reaches the caller with its own type.
    QVERIFY(failsWith<std::runtime_error>(withTimeout(failAfter(10ms), options)));
}

void AsyncTest::withTimeoutOfAVoidOperation()
{
    bool finished = false;
    auto operation = [&finished]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(10ms);
        finished = true;
    };
    TimeoutOptions<void> options;
    options.timeout = 2s;
    QCoro::waitFor(withTimeout(operation(), options));
    QVERIFY(finished);

    bool timedOut = false;
    options.timeout = 10ms;
    options.onTimeout = [&timedOut] { timedOut = true; };
    // For a void operation, onTimeout is called only for its side effect.
    QCoro::waitFor(withTimeout(QCoro::sleepFor(300ms), options));
    QVERIFY(timedOut);
    QVERIFY(waitUntilTimersRunOut(300ms));
}

void AsyncTest::cleanupRunsLateAlsoAfterAnEarlyCompletion()
{
    QElapsedTimer clock;
    clock.start();
    qint64 cleanedAt = -1;
    TimeoutOptions<int> options;
    options.timeout = 100ms;
    options.onCleanup = [&] { cleanedAt = clock.elapsed(); };
    QCOMPARE(QCoro::waitFor(withTimeout(valueAfter(1, 1ms), options)), 1);
    // Right after the result the clean-up has not run yet: it is deferred rather than run on
    // completion.
    QCOMPARE(cleanedAt, -1);
    QTRY_VERIFY_WITH_TIMEOUT(cleanedAt >= 0, 10000);
    // The 360 ms bound sits 40 ms below the 100 ms timeout plus the 300 ms delay, leaving room for
    // a timer that fires early.
    QVERIFY2(cleanedAt >= 360, qPrintable(QString::number(cleanedAt)));

    // Also after a time-out: 300 ms behind it.
    cleanedAt = -1;
    clock.restart();
    options.onTimeout = [] { return -1; };
    // The operation takes 1 s, past the 100 ms timeout, so onTimeout's -1 is returned.
    QCOMPARE(QCoro::waitFor(withTimeout(valueAfter(1, 1s), options)), -1);
    QCOMPARE(cleanedAt, -1);
    QTRY_VERIFY_WITH_TIMEOUT(cleanedAt >= 0, 10000);
    QVERIFY2(cleanedAt >= 360, qPrintable(QString::number(cleanedAt)));
    QVERIFY(waitUntilTimersRunOut(1s)); // the late operation
}

void AsyncTest::cleanupSkippedWhenItsContextIsGone()
{
    struct Owner : QObject
    {
        int cleanups = 0;
    };
    auto *owner = new Owner;
    TimeoutOptions<int> options;
    options.timeout = 10ms;
    // With a context set, the deferred clean-up is dropped once that object is deleted.
    options.cleanupContext = owner;
    options.onCleanup = [owner] { ++owner->cleanups; };
    QCOMPARE(QCoro::waitFor(withTimeout(valueAfter(3, 1ms), options)), 3);
    delete owner;
    // A clean-up reaching the deleted owner would crash or show under a sanitizer.
    QVERIFY(waitUntilTimersRunOut(options.timeout + timeout_detail::cleanupDelay));
}

void AsyncTest::completerCompletesOnceForEveryAwaiter()
{
    Completer<QString> completer;
    QStringList received;
    // Each awaiter takes its own copy. All copies share one state, because completing the copy
    // captured below wakes both.
    auto await = [&received](Completer<QString> source) -> QCoro::Task<> { received.append(co_await source.future()); };
    auto first = await(completer);
    auto second = await(completer);
    QVERIFY(!completer.isCompleted());
    // complete returns true only for the first completion.
    QTimer::singleShot(10ms, [completer]() mutable { QVERIFY(completer.complete(QStringLiteral("reply"))); });
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    QCOMPARE(received, (QStringList{QStringLiteral("reply"), QStringLiteral("reply")}));

    // A later complete returns false and keeps "reply", and safeComplete leaves it unchanged too.
    QVERIFY(!completer.complete(QStringLiteral("second")));
    completer.safeComplete();
    QCOMPARE(QCoro::waitFor(completer.future()), QStringLiteral("reply"));

    Completer<std::optional<int>> unanswered;
    // On an uncompleted completer, safeComplete completes it with an empty value.
    unanswered.safeComplete();
    QVERIFY(unanswered.isCompleted());
    QCOMPARE(QCoro::waitFor(unanswered.future()), std::nullopt);
}

void AsyncTest::completerCarriesAnError()
{
    Completer<int> completer;
    // An error also counts as the completion, so the later complete is refused.
    completer.completeError(std::make_exception_ptr(std::runtime_error("broken")));
    QVERIFY(!completer.complete(1));
    QVERIFY(failsWith<std::runtime_error>(completer.future()));
}

void AsyncTest::commonToJSONDecodesInPlaceAndOnAWorker_data()
{
    QTest::addColumn<int>("padding");
    QTest::newRow("short text") << 10;
    // With the 55 characters around the padding, the text is 51191 long, just under 51200, where
    // the row names put the worker length.
    QTest::newRow("just below the worker length") << 51200 - 64;
    QTest::newRow("worker length") << 60000;
}

void AsyncTest::commonToJSONDecodesInPlaceAndOnAWorker()
{
    QFETCH(int, padding);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an exact read shows the integer
    // was kept as an integer.
    const QString text =
        QStringLiteral(R"({"z":1,"a":[true,null],"pad":"%1","big":9007199254740993})").arg(QString(padding, u'x'));
    const nlohmann::ordered_json fromQString = QCoro::waitFor(commonToJSON(text));
    // The same text as UTF-8 must decode to an equal document.
    const nlohmann::ordered_json fromUtf8 = QCoro::waitFor(commonToJSON(text.toStdString()));
    QVERIFY(fromQString == fromUtf8);
    QCOMPARE(fromQString.begin().key(), std::string("z")); // key order kept
    QCOMPARE(fromQString["big"].get<std::int64_t>(), std::int64_t(9007199254740993));
    QCOMPARE(fromQString["pad"].get<std::string>().size(), std::size_t(padding));
}

void AsyncTest::commonToJSONFailsWithTheParseError_data()
{
    QTest::addColumn<int>("padding");
    QTest::newRow("short text") << 10;
    QTest::newRow("worker length") << 60000;
}

void AsyncTest::commonToJSONFailsWithTheParseError()
{
    QFETCH(int, padding);
    // The object is left unterminated, so both the in-place path and the worker path must fail
    // with nlohmann's parse_error.
    const QString text = QStringLiteral(R"({"pad":"%1",)").arg(QString(padding, u'x'));
    QVERIFY(failsWith<nlohmann::json::parse_error>(commonToJSON(text)));
    QVERIFY(failsWith<nlohmann::json::parse_error>(commonToJSON(text.toStdString())));
}

ORVANE_QTEST_GUILESS_MAIN(tst_common_async, AsyncTest)
#include "tst_async.moc"
