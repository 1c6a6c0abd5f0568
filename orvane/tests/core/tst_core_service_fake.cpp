// The core link against a scriptable fake core: start failures, the authentication of connections, lines that
// must be dropped, replies that come too late or as errors, a core that dies while connected.

#include "common/app_path.h"
#include "core/core_controller.h"
#include "core/core_profile_validator.h"
#include "core/core_service.h"
#include "core_test_support.h"
#include "support/record_printing.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>

#include <nlohmann/json.hpp>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Returns the executable path fixed at build time through FAKE_CORE_PATH; direct starts launch it,
// and the expected "core executable path" log lines are built from it, so the two agree.
QString fakeCorePath()
{
    return QStringLiteral(FAKE_CORE_PATH);
}

// Puts the script, dumped as compact JSON, into this process's FAKE_CORE_SCRIPT variable; a core
// started afterwards inherits it, so it must come before preload, and cleanup unsets it again.
void useScript(const nlohmann::json &script)
{
    qputenv("FAKE_CORE_SCRIPT", QByteArray::fromStdString(script.dump()));
}

// Hex text lets arbitrary bytes, including bytes that are not valid UTF-8, travel inside the JSON
// script as plain strings, as rawHex entries.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

// Each slot runs against a fresh temporary home, service and controller made by init; cleanup
// shuts the service down and waits until no child process is left, because later tests count the
// cores they start.
class CoreServiceFakeTest : public QObject
{
    Q_OBJECT

private:
    // Serves as the home override and as the core's working directory; the options lambdas read it
    // through this each time they are called.
    std::unique_ptr<QTemporaryDir> m_home;
    // With AbsentHelper the service starts the core itself; the tests of the helper path put their
    // own helper into the options.
    std::shared_ptr<AbsentHelper> m_helper;
    std::unique_ptr<CoreService> m_service;
    // Built over *m_service, so it must be released before the service, as cleanup does.
    std::unique_ptr<CoreController> m_controller;

    // corePath and workingDirectory are lambdas evaluated when the service needs them, so they see
    // the m_home of the current test; callers copy these options and change single fields before
    // makeService.
    CoreServiceOptions options()
    {
        CoreServiceOptions options;
        options.corePath = [] { return fakeCorePath(); };
        options.workingDirectory = [this] { return m_home->path(); };
        options.helper = m_helper;
        options.directConnectTimeout = 5s;
        return options;
    }

    // Replaces both objects, so tests call it after init whenever they need other options; the 5 s
    // socket wait set here is what requestsAfterShutdownEndWithTheirTimeOut contrasts with its
    // shorter time-outs.
    void makeService(CoreServiceOptions serviceOptions)
    {
        m_service = std::make_unique<CoreService>(std::move(serviceOptions));
        m_controller = std::make_unique<CoreController>(*m_service);
        m_service->setSocketWaitTimeout(5s);
    }

    // A failed QVERIFY here returns only from this helper, so the calling test goes on; on success
    // the core is attached and requests can be made.
    void startWith(const nlohmann::json &script)
    {
        useScript(script);
        const auto started = outcomeOf(m_service->preload());
        QVERIFY2(started.value, qPrintable(started.errorText()));
        QVERIFY(m_service->isConnected());
    }

private Q_SLOTS:
    // The home override is set before the service is made, so anything the service resolves
    // through appPath lands in the temporary directory.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        appPath().setHomeDirOverride(m_home->path());
        m_helper = std::make_shared<AbsentHelper>();
        makeService(options());
    }

    // shutdown(false) ends the link without waiting; the controller is released first because it
    // refers to the service.
    void cleanup()
    {
        outcomeOf(m_service->shutdown(false));
        m_controller.reset();
        m_service.reset();
        // A killed core may take a moment to go on a loaded machine; the next test counts the cores it starts.
        QTRY_COMPARE_WITH_TIMEOUT(childProcessCount(), 0, 20000);
        // Events still queued for the hub go out before the next test's listener exists.
        QCoreApplication::processEvents();
        // Without this a script from one test would reach the cores of the next; the home override
        // is cleared too.
        qunsetenv("FAKE_CORE_SCRIPT");
        appPath().setHomeDirOverride(QString());
    }

    // A direct start logs the executable path with exists=true, and the core's own output reaches
    // the log as a warning with the [APP] prefix; that output comes asynchronously, hence the
    // wait.
    void startsDirectlyAndLogsTheCore()
    {
        LogCapture log;
        startWith({{"replies", {{"getIsInit", {{"data", true}}}}}});
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
        QVERIFY(log.contains(LogLevel::info,
                             QStringLiteral("[APP] core executable path: %1, exists=true").arg(fakeCorePath())));
        QVERIFY(QTest::qWaitFor([&] { return log.contains(LogLevel::warning, "[APP] fake core: started\n"); }, 5000));
    }

    // With reportRequests set in the script, each request line the core receives comes back as a
    // log event; the pattern pins the compact form, the key order method, data, id, and an id of
    // the method name, '#', digits and eight lowercase letters.
    void requestsGoOutAsOneCompactLine()
    {
        EventRecorder events;
        startWith({{"reportRequests", true}});
        outcomeOf(m_controller->validateConfig(QStringLiteral("/profiles/1.yaml")));
        QVERIFY(QTest::qWaitFor([&] { return !events.logs.isEmpty(); }, 5000));
        const QRegularExpression line(QStringLiteral("^\\{\"method\":\"validateConfig\",\"data\":\"/profiles/"
                                                     "1\\.yaml\",\"id\":\"validateConfig#\\d+[a-z]{8}\"\\}$"));
        QVERIFY2(line.match(events.logs.first().payload).hasMatch(), qPrintable(events.logs.first().payload));
    }

    // The callback sends startLog; the recorded order shows the setupConfig request reached the
    // core before it, and an empty reply yields an empty string as the value.
    void setupConfigGoesOutBeforeTheCallbacksRequests()
    {
        EventRecorder events;
        startWith({{"reportRequests", true}, {"replies", {{"setupConfig", {{"data", ""}}}}}});
        const auto loaded = outcomeOf(m_controller->setupConfig(SetupParams{.selectedMap = {}, .testUrl = "http://t"},
                                                                [this] { m_controller->startLog(); }));
        QCOMPARE(loaded.value, std::optional<QString>(QString()));
        QVERIFY(QTest::qWaitFor([&] { return events.logs.size() >= 2; }, 5000));
        QVERIFY(events.logs.at(0).payload.contains(QStringLiteral("\"method\":\"setupConfig\"")));
        QVERIFY(events.logs.at(1).payload.contains(QStringLiteral("\"method\":\"startLog\"")));
    }

    // Each row pairs a script with the exact error; a core that connects with a wrong secret or
    // none at all fails like one that never connects, since its link is not attached; "4s" matches
    // the timeout set in startFailures.
    void startFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("never connects") << R"({"connect":false})"
                                        << "core startup timeout (socket not attached) after 4s";
        QTest::newRow("exits at once") << R"({"exitCode":3})"
                                       << "core exited before socket attach, code=3";
        QTest::newRow("wrong secret") << R"({"secret":"not-the-secret"})"
                                      << "core startup timeout (socket not attached) after 4s";
        QTest::newRow("no authentication") << R"({"secret":null,"rawHex":["7b7d0a"]})"
                                           << "core startup timeout (socket not attached) after 4s";
    }

    // A start that fails must leave the service disconnected, and a waiting shutdown afterwards
    // returns false quickly, as there is nothing to wait for.
    void startFailures()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        // Long enough for a core that exits at once to be seen exiting also on a loaded machine.
        CoreServiceOptions shortWait = options();
        shortWait.directConnectTimeout = 4s;
        makeService(std::move(shortWait));
        useScript(nlohmann::json::parse(script.toStdString()));

        const auto started = outcomeOf(m_service->preload());
        QVERIFY(!started.value);
        QCOMPARE(started.errorText(), error);
        QVERIFY(!m_service->isConnected());

        // A start that never connected has ended its core and leaves nothing for a waiting shutdown to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(childProcessCount(), 0, 20000);
        QElapsedTimer clock;
        clock.start();
        // False means there was nothing to shut down; the clock shows the call did not wait for a
        // connection to end.
        QCOMPARE(outcomeOf(m_service->shutdown(true)).value, std::optional<bool>(false));
        QVERIFY(clock.elapsed() < 2000);
    }

    // Points corePath at a file that does not exist, so the process start itself fails and the
    // failure must be reported as ProcessStartException and logged with its whole context.
    void processStartFailureIsLogged()
    {
        LogCapture log;
        CoreServiceOptions missing = options();
        missing.corePath = [this] { return m_home->filePath(QStringLiteral("NoSuchCore")); };
        makeService(std::move(missing));
        // The port is read before the start because the warning lists it as the core's argument
        // (arg=).
        const quint16 port = *outcomeOf(m_service->serverPort()).value;

        const auto started = outcomeOf(m_service->preload());
        QVERIFY(!started.value);
        QVERIFY(!started.errorText().isEmpty());
        // The error names what it is, whatever the platform's wording of the reason.
        QVERIFY(started.errorText().startsWith(QStringLiteral("ProcessStartException: ")));
        // The reason is whatever follows the prefix in the error; the log line must carry the same
        // text after err=, whatever the platform words it.
        const QString reason = started.errorText().mid(QStringLiteral("ProcessStartException: ").size());
        QVERIFY(!reason.isEmpty());
        const QString path = m_home->filePath(QStringLiteral("NoSuchCore"));
        QVERIFY(log.contains(LogLevel::info, QStringLiteral("[APP] core executable path: %1, exists=false").arg(path)));
        QVERIFY(
            log.contains(LogLevel::warning, QStringLiteral("[APP] Process.start failed: exec=%1 arg=%2 wd=%3 err=%4")
                                                .arg(path)
                                                .arg(port)
                                                .arg(m_home->path(), reason)));
    }

    // Both rows present a secret that is not the service's own: a wrong one and an empty one.
    void connectionsWithoutTheSecretNeverReplaceTheCore_data()
    {
        QTest::addColumn<QString>("intruderSecret");
        QTest::newRow("wrong secret") << "0000";
        QTest::newRow("empty secret") << "";
    }

    // The script's intruderSecret makes the core open an extra connection with that secret; after
    // the core logs that it was closed, the first link must still be attached and answering, with
    // no crash reported.
    void connectionsWithoutTheSecretNeverReplaceTheCore()
    {
        QFETCH(QString, intruderSecret);
        EventRecorder events;
        startWith({{"intruderSecret", intruderSecret.toStdString()}, {"replies", {{"getIsInit", {{"data", true}}}}}});
        QVERIFY(QTest::qWaitFor([&] { return events.hasLog(QStringLiteral("intruder closed")); }, 5000));
        QVERIFY(m_service->isConnected());
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
        QVERIFY(events.crashes.isEmpty());
    }

    // With a null intruderSecret the extra connection authenticates; the switch must keep the
    // service connected, answering, and report no crash.
    void anAuthenticatedConnectionReplacesTheAttachedOne()
    {
        EventRecorder events;
        startWith({{"intruderSecret", nullptr}, {"replies", {{"getIsInit", {{"data", true}}}}}});
        // The application closes the first connection once the second has authenticated.
        QVERIFY(QTest::qWaitFor([&] { return events.hasLog(QStringLiteral("first link closed")); }, 5000));
        QVERIFY(m_service->isConnected());
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
        QVERIFY(events.crashes.isEmpty());
    }

    // maxLineBytes of 200 makes the 300-byte line below too long; the event helper builds a
    // message event of type log at level info carrying the given payload.
    void garbageLinesAreDroppedAndReadingGoesOn()
    {
        CoreServiceOptions smallLines = options();
        smallLines.maxLineBytes = 200;
        makeService(std::move(smallLines));
        EventRecorder events;
        const auto event = [](const char *payload) {
            return QByteArray("{\"method\":\"message\",\"id\":\"\",\"data\":{\"type\":\"log\",\"data\":"
                              "{\"LogLevel\":\"info\",\"Payload\":\"") +
                   payload + "\"}}}";
        };
        // The expected payloads show every chunk before the valid events yields no log, and that
        // LF, CRLF, a lone CR and a CR LF split across two chunks each end a line without
        // producing an extra one; the getIsInit answer to id "x" also must not disturb the request
        // made later.
        const QList<QByteArray> chunks{
            "not json\n",
            "[1,2]\r\n",
            "{\"method\":\"bogus\",\"id\":\"x\"}\r",
            QByteArray("\xff\xfe{}\n"),
            "{\"method\":\"getIsInit\",\"id\":\"x\",\"code\":1}\n",
            "{\"method\":\"message\",\"id\":\"\",\"data\":{\"type\":\"nonsense\",\"data\":1}}\n",
            QByteArray(300, 'x') + "\n",
            event("split across ") + "\r",
            "\n" + event("crlf") + "\r\n",
            "  " + event("lone cr") + "  \r",
            event("last") + "\n",
        };
        // One hex string per chunk, in the order above.
        nlohmann::json raw = nlohmann::json::array();
        for (const QByteArray &chunk : chunks)
            raw.push_back(hex(chunk).toStdString());
        startWith({{"rawHex", raw}, {"replies", {{"getIsInit", {{"data", true}}}}}});

        // "last" is the final chunk, so once it is seen every earlier chunk has been read.
        QVERIFY(QTest::qWaitFor([&] { return events.hasLog(QStringLiteral("last")); }, 5000));
        QStringList payloads;
        for (const Log &log : events.logs)
            payloads.append(log.payload);
        QCOMPARE(payloads, (QStringList{"split across ", "crlf", "lone cr", "last"}));
        // The link still answers after all the dropped lines, so reading went on.
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
    }

    // A 500 ms time-out against a reply 5000 ms late: the call completes with an empty inner
    // optional, not an error, and the clock shows it ended by its own time-out.
    void aReplyAfterItsTimeOutIsIgnored()
    {
        // The reply comes long after the time-out, so that the two stay apart on a loaded machine.
        startWith({{"replies", {{"getIsInit", {{"data", true}, {"delayMs", 5000}}}}}});
        QElapsedTimer clock;
        clock.start();
        const auto late = outcomeOf(m_service->invoke(ActionMethod::getIsInit, nullptr, 500ms));
        QVERIFY(late.value);
        QVERIFY(!late.value->has_value());
        QVERIFY(clock.elapsed() < 4000);
        // The late reply arrives while the next request waits and finds nobody; the next request gets its own, which
        // the core sends after it.
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
    }

    // One row per method whose reply data is text.
    void errorRepliesOfTextMethodsReachTheCaller_data()
    {
        QTest::addColumn<QString>("method");
        for (const char *method :
             {"validateConfig", "updateConfig", "setupConfig", "deleteFile", "updateGeoData", "changeProxy"})
            QTest::newRow(method) << method;
    }

    // An error reply with code -1 hands its data text to the caller as the value, and also logs
    // "Invoke <method> error: Core error: <text>".
    void errorRepliesOfTextMethodsReachTheCaller()
    {
        QFETCH(QString, method);
        LogCapture log;
        const std::string message = "refused by " + method.toStdString();
        startWith({{"replies", {{method.toStdString(), {{"code", -1}, {"data", message}}}}}});

        // Picks the controller call by the row's name and invokes the lambda at once, giving one
        // task of QString whatever the method; the parameters are defaults or small fixed values.
        QCoro::Task<QString> call = [&]() -> QCoro::Task<QString> {
            if (method == "validateConfig")
                return m_controller->validateConfig("/p.yaml");
            if (method == "updateConfig")
                return m_controller->updateConfig(UpdateParams{});
            if (method == "setupConfig")
                return m_controller->setupConfig(SetupParams{});
            if (method == "deleteFile")
                return m_controller->deleteFile("/p.yaml");
            if (method == "updateGeoData")
                return m_controller->updateGeoData(UpdateGeoDataParams{.geoType = "ASN", .geoName = "ASN.mmdb"});
            return m_controller->changeProxy(ChangeProxyParams{.groupName = "g", .proxyName = "p"});
        }();
        QCOMPARE(outcomeOf(std::move(call)).value, std::optional<QString>(QString::fromStdString(message)));
        QVERIFY(log.contains(
            LogLevel::error,
            QStringLiteral("[APP] Invoke %1 error: Core error: %2").arg(method, QString::fromStdString(message))));
    }

    // In every row the verdict equals the reply's data text: empty for a valid profile, the
    // message for an invalid one, and the data even of an error reply.
    void theProfileValidatorAsksTheCore_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("valid") << R"({"data":""})"
                               << "";
        QTest::newRow("invalid") << R"({"data":"proxy-groups: unknown proxy x"})"
                                 << "proxy-groups: unknown proxy x";
        QTest::newRow("error reply") << R"({"code":-1,"data":"cannot read the file"})"
                                     << "cannot read the file";
    }

    // The outcome wraps an optional verdict; an empty string is still a present verdict, so the
    // expected value wraps verdict in both layers.
    void theProfileValidatorAsksTheCore()
    {
        QFETCH(QString, reply);
        QFETCH(QString, verdict);
        startWith({{"replies", {{"validateConfig", nlohmann::json::parse(reply.toStdString())}}}});
        CoreProfileValidator validator(*m_controller);
        QCOMPARE(outcomeOf(validator.validateConfig("/profiles/3.yaml")).value,
                 std::optional<std::optional<QString>>(std::optional<QString>(verdict)));
    }

    // Empty text gives zero traffic, JSON text is parsed including a fractional down of 2.5,
    // non-numeric memory and broken provider JSON end as errors, and empty provider text gives an
    // empty list.
    void decodesTheCoresTextReplies()
    {
        startWith({{"replies",
                    {{"getTraffic", {{"data", ""}}},
                     {"getTotalTraffic", {{"data", R"({"up":1024,"down":2.5})"}}},
                     {"getMemory", {{"data", "not a number"}}},
                     {"getExternalProviders", {{"data", ""}}},
                     {"getExternalProvider", {{"data", "{broken"}}}}}});
        QCOMPARE(outcomeOf(m_controller->getTraffic(false)).value, std::optional<Traffic>(Traffic{.up = 0, .down = 0}));
        QCOMPARE(outcomeOf(m_controller->getTotalTraffic(false)).value,
                 std::optional<Traffic>(Traffic{.up = 1024, .down = 2.5}));
        QVERIFY(!outcomeOf(m_controller->getMemory()).errorText().isEmpty());
        QCOMPARE(outcomeOf(m_controller->getExternalProviders()).value->size(), 0);
        QVERIFY(!outcomeOf(m_controller->getExternalProvider("p")).errorText().isEmpty());
    }

    // The core drops the request, so no reply ever comes; the shutdown makes the pending delay
    // test end at once with value -1 for the requested name and url.
    void aDelayTestWithoutReplyFails()
    {
        EventRecorder events;
        startWith({{"reportRequests", true}, {"replies", {{"asyncTestDelay", {{"drop", true}}}}}});
        auto pending = captureOutcome(m_controller->getDelay("http://t/204", "line"));
        // The core has the request.
        QVERIFY(QTest::qWaitFor([&] { return events.hasLogContaining(QStringLiteral("\"asyncTestDelay\"")); }, 5000));
        // Without a core the request ends at once instead of after its 6 s.
        outcomeOf(m_service->shutdown(false));
        const auto delay = QCoro::waitFor(std::move(pending));
        QCOMPARE(delay.value, std::optional<Delay>(Delay{.name = "line", .url = "http://t/204", .value = -1}));
    }

    // The error text is the core's message exactly, without the prefix that
    // getConfigWithoutReplyFails expects.
    void getConfigFailsWithTheCoresMessage()
    {
        startWith(
            {{"replies", {{"getConfig", {{"code", -1}, {"data", "yaml: line 3: mapping values are not allowed"}}}}}});
        const auto config = outcomeOf(m_controller->getConfig(7));
        QVERIFY(!config.value);
        QCOMPARE(config.errorText(), QStringLiteral("yaml: line 3: mapping values are not allowed"));
    }

    // A dropped getConfig would otherwise wait for its whole time-out.
    void getConfigWithoutReplyFails()
    {
        EventRecorder events;
        startWith({{"reportRequests", true}, {"replies", {{"getConfig", {{"drop", true}}}}}});
        // No reply within the request's own time-out: shut the link down so that it ends at once.
        auto pending = captureOutcome(m_controller->getConfig(7));
        // The core has the request.
        QVERIFY(QTest::qWaitFor([&] { return events.hasLogContaining(QStringLiteral("\"getConfig\"")); }, 5000));
        // Ending the link completes the pending request; its error names the method and says the
        // invoke returned null.
        outcomeOf(m_service->shutdown(false));
        const auto config = QCoro::waitFor(std::move(pending));
        QCOMPARE(config.errorText(),
                 QStringLiteral("core getConfig failed: no response from native core (invoke returned null)"));
    }

    // For methods that are not text, an error reply or data of the wrong type both yield the
    // type's empty value, false or 0, and an error log with the reason.
    void errorRepliesOfOtherMethodsYieldTheEmptyValue()
    {
        LogCapture log;
        startWith({{"replies", {{"getIsInit", {{"code", -1}, {"data", "broken"}}}, {"getMemory", {{"data", true}}}}}});
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(false));
        QVERIFY(log.contains(LogLevel::error, QStringLiteral("[APP] Invoke getIsInit error: Core error: broken")));
        // Data of the wrong kind does not complete the operation either.
        QCOMPARE(outcomeOf(m_controller->getMemory()).value, std::optional<qint64>(0));
        QVERIFY(log.contains(LogLevel::error, QStringLiteral("[APP] Invoke getMemory error: unexpected reply true")));
    }

    // One row closes the link after 300 ms, the other exits after 300 ms with code 5; both drop
    // getIsInit so the request is still pending when the core goes.
    void aCoreThatGoesAwayCountsAsCrashed_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("closes the link") << R"({"closeAfterMs":300,"replies":{"getIsInit":{"drop":true}}})";
        QTest::newRow("exits") << R"({"exitAfterMs":300,"exitCodeLater":5,"replies":{"getIsInit":{"drop":true}}})";
    }

    // The pending isInit ends with false instead of its time-out, the service is disconnected and
    // a crash is reported; either cause is accepted for both rows.
    void aCoreThatGoesAwayCountsAsCrashed()
    {
        QFETCH(QString, script);
        EventRecorder events;
        startWith(nlohmann::json::parse(script.toStdString()));
        QElapsedTimer clock;
        clock.start();
        // The request waits for a reply that never comes; losing the core ends it at once.
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(false));
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!m_service->isConnected());
        QVERIFY(QTest::qWaitFor([&] { return !events.crashes.isEmpty(); }, 5000));
        QVERIFY(events.crashes.first() == QStringLiteral("core closed the link") ||
                events.crashes.first() == QStringLiteral("core exited, code=5"));
    }

    // A core whose answers to the heartbeat come late (a ping waiting behind a long request, a process a loaded
    // machine seldom runs) is slow, not lost, however many beats it stays silent; stopped, or hung alive (silent, no
    // processor time used, its process not stopped), it is lost within a few.
    void aSlowCoreIsNotLostButAStoppedOneIs_data()
    {
        // The signal sent to the core once it has shown that it is slow; the row names give the
        // state each is meant to cause.
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("then stopped") << SIGSTOP;
        QTest::newRow("then hung alive") << SIGUSR1;
        QTest::newRow("then killed") << SIGKILL;
    }

    // Beats every 100 ms and pings answered 2000 ms late put each answer 2000 / 100 = 20 beats
    // behind; four seconds of that must not count as a crash, while the signal must lead to one
    // quickly.
    void aSlowCoreIsNotLostButAStoppedOneIs()
    {
        QFETCH(int, signalNumber);
        EventRecorder events;
        CoreServiceOptions beats = options();
        beats.heartbeatInterval = 100ms;
        makeService(std::move(beats));
        startWith({{"busy", true}, {"replies", {{"ping", {{"delayMs", 2000}}}, {"getIsInit", {{"data", true}}}}}});
        // Exactly one child, the core started directly; its process id is where the signals go.
        const QList<qint64> cores = childProcessIds();
        QCOMPARE(cores.size(), 1);
        // A core at work: twenty silent beats before the first answer, then an answer each beat, twenty beats late.
        QTest::qWait(4000);
        QVERIFY2(events.crashes.isEmpty(), qPrintable(events.crashes.value(0)));
        QVERIFY(m_service->isConnected());
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));

        ::kill(pid_t(cores[0]), signalNumber);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!events.crashes.isEmpty(), 20000);
        ::kill(pid_t(cores[0]), SIGCONT);
        // Well before the silence that ends a core whose process runs.
        QVERIFY2(clock.elapsed() < CoreServiceOptions{}.silentBeatsLimit * 100 / 2,
                 qPrintable(QString::number(clock.elapsed())));
        // A stopped or hung core is reported as no longer answering; a killed one as an exit with
        // code 9 or a closed link, whichever is seen first.
        const QStringList causes =
            signalNumber != SIGKILL
                ? QStringList{QStringLiteral("core stopped answering the link")}
                : QStringList{QStringLiteral("core exited, code=9"), QStringLiteral("core closed the link")};
        QVERIFY2(causes.contains(events.crashes.first()), qPrintable(events.crashes.first()));
        QVERIFY(!m_service->isConnected());
    }

    // A core that keeps working and answers nothing at all is lost once no slow core would be that silent, not
    // before.
    void aWorkingCoreThatNeverAnswersIsLostAfterALongSilence()
    {
        // Pings are dropped, so the core never answers a beat; the crash must not come before
        // silentBeatsLimit beats of 100 ms have passed.
        EventRecorder events;
        CoreServiceOptions beats = options();
        beats.heartbeatInterval = 100ms;
        // Read before the options are moved into makeService.
        const int limit = beats.silentBeatsLimit;
        makeService(std::move(beats));
        startWith({{"busy", true}, {"replies", {{"ping", {{"drop", true}}}}}});
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!events.crashes.isEmpty(), 60000);
        // Coarse timers may fire a little early.
        QVERIFY2(clock.elapsed() >= limit * 100 * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(events.crashes.first(), QStringLiteral("core stopped answering the link"));
    }

    // After a shutdown that returns true, requests end by their own time-outs instead of hanging,
    // and a second shutdown finds nothing to do.
    void requestsAfterShutdownEndWithTheirTimeOut()
    {
        LogCapture log;
        startWith({{"replies", {{"getIsInit", {{"data", true}}}}}});
        QCOMPARE(outcomeOf(m_service->shutdown(false)).value, std::optional<bool>(true));
        QVERIFY(!m_service->isConnected());

        QElapsedTimer clock;
        clock.start();
        // The call completes with an empty inner optional, as a late reply does.
        const auto late = outcomeOf(m_service->invoke(ActionMethod::getIsInit, nullptr, 300ms));
        QVERIFY(late.value && !late.value->has_value());
        // Its own time-out, not the wait for a connection (5 s).
        QVERIFY(clock.elapsed() < 4000);

        // isInit first waits for a connection; with this wait cut to 300 ms it fails with false
        // and logs a "pre" timeout.
        m_service->setSocketWaitTimeout(300ms);
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(false));
        QVERIFY(log.containsPrefix(LogLevel::error, QStringLiteral("[APP] Invoke pre getIsInit timeout ")));
        // Nothing left to tear down.
        QCOMPARE(outcomeOf(m_service->shutdown(true)).value, std::optional<bool>(false));
    }

    // With a connected core a waiting shutdown returns true and leaves the service disconnected;
    // the empty script only lets the core connect.
    void shutdownWaitsForTheConnectionToEnd()
    {
        startWith(nlohmann::json::object());
        QCOMPARE(outcomeOf(m_service->shutdown(true)).value, std::optional<bool>(true));
        QVERIFY(!m_service->isConnected());
    }

    // useScript runs first, so the system environment handed to the helper already carries the
    // script; one helper start, no direct-start log line, and one helper stop on shutdown.
    void theHelperStartsTheCoreWhenUsable()
    {
        LogCapture log;
        // The helper's core gets the script through the helper's environment.
        useScript({{"replies", {{"getIsInit", {{"data", true}}}}}});
        auto helper = std::make_shared<StartingHelper>(fakeCorePath(), QProcessEnvironment::systemEnvironment());
        CoreServiceOptions viaHelper = options();
        viaHelper.helper = helper;
        makeService(std::move(viaHelper));
        const auto started = outcomeOf(m_service->preload());
        QVERIFY2(started.value, qPrintable(started.errorText()));
        QCOMPARE(helper->startCalls, 1);
        QVERIFY(!log.containsPrefix(LogLevel::info, QStringLiteral("[APP] core executable path: ")));
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
        outcomeOf(m_service->shutdown(false));
        QCOMPARE(helper->stopCalls, 1);
    }

    void aHelperWhoseCoreDoesNotConnectFallsBackToTheDirectStart()
    {
        LogCapture log;
        // The helper's core is told not to connect, while this process's environment, set by
        // startWith, lets the direct start connect; a 300 ms helper wait keeps the fallback quick.
        QProcessEnvironment silent = QProcessEnvironment::systemEnvironment();
        silent.insert(QStringLiteral("FAKE_CORE_SCRIPT"), QStringLiteral(R"({"connect":false})"));
        auto helper = std::make_shared<StartingHelper>(fakeCorePath(), silent);
        CoreServiceOptions viaHelper = options();
        viaHelper.helper = helper;
        viaHelper.helperConnectTimeout = 300ms;
        makeService(std::move(viaHelper));
        startWith({{"replies", {{"getIsInit", {{"data", true}}}}}});
        // The counts the helper must see when its core does not connect and the service falls back
        // to starting the core itself.
        QCOMPARE(helper->startCalls, 2);
        QCOMPARE(helper->stopCalls, 1);
        QVERIFY(log.contains(LogLevel::warning,
                             "[APP] helper started core but socket not connected, fallback to direct start"));
        QVERIFY(log.containsPrefix(LogLevel::info, QStringLiteral("[APP] core executable path: ")));
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
    }

    // listen fails each time; after three tries the service reports a bind failure with exit code
    // 0 through onBindFailure instead of running without a server.
    void anUnboundServerEndsTheProcessAfterThreeTries()
    {
        // Declared before the service, so the references in its lambdas stay valid until it is
        // destroyed at the end of the test.
        int attempts = 0;
        std::optional<int> exitCode;
        QElapsedTimer clock;
        clock.start();
        CoreServiceOptions failing = options();
        failing.listen = [&attempts](QTcpServer &) {
            ++attempts;
            return false;
        };
        failing.onBindFailure = [&exitCode](int code) { exitCode = code; };
        auto service = std::make_unique<CoreService>(std::move(failing));
        QVERIFY(QTest::qWaitFor([&] { return exitCode.has_value(); }, 5000));
        QCOMPARE(*exitCode, 0);
        QCOMPARE(attempts, 3);
        // Two pauses of 200 ms between the tries; the event loop's coarse timers may each end a little early.
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    }

    // The reported port is non-zero and accepts a connection on the loopback address.
    void theServerListensOnLoopback()
    {
        const quint16 port = *outcomeOf(m_service->serverPort()).value;
        QVERIFY(port > 0);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(probe.waitForConnected(5000));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_core_service_fake, CoreServiceFakeTest)
#include "tst_core_service_fake.moc"
