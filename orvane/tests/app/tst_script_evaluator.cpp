// Override scripts on a fresh engine per call: the configuration handed in, results that are not objects, script
// errors, and a script that never ends.

#include "../core/core_test_support.h"
#include "app/script_evaluator.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QTest>

using namespace std::chrono_literals;

// Each test hands a JSON config to evaluateOverrideScript and reads either the returned object or
// the error text through outcomeOf.
class ScriptEvaluatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A null proxy-providers is replaced by an empty object before main runs, so the script sees
    // "object:0". The change is made in the caller's config itself. The script's own edits come
    // back too: 7890 + 1 = 7891.
    void nullProxyProvidersBecomeAnEmptyObject()
    {
        Json config = Json::parse(R"({"mixed-port": 7890, "proxy-providers": null})");
        const auto result = outcomeOf(evaluateOverrideScript(
            "function main(config) { config.seen = typeof config['proxy-providers'] + ':' +"
            " Object.keys(config['proxy-providers']).length; config['mixed-port'] += 1; return config; }",
            config));
        QVERIFY2(result.value, qPrintable(result.errorText()));
        QCOMPARE((*result.value)["seen"].get<std::string>(), std::string("object:0"));
        QCOMPARE((*result.value)["mixed-port"].get<int>(), 7891);
        // The caller's map got the empty object too.
        QVERIFY(config["proxy-providers"].is_object());
    }

    // A missing proxy-providers is appended after the existing keys, and the dump shows "b" before
    // "a" as they were given, not sorted.
    void missingProxyProvidersAreAddedAndKeysKeepTheirOrder()
    {
        Json config = Json::parse(R"({"b": 1, "a": 2})");
        const auto result = outcomeOf(evaluateOverrideScript("function main(c) { return c; }", config));
        QVERIFY2(result.value, qPrintable(result.errorText()));
        QCOMPARE(QString::fromStdString(result.value->dump()), QStringLiteral(R"({"b":1,"a":2,"proxy-providers":{}})"));
    }

    // Each row returns something other than a plain object: a number, an array, null, undefined
    // from no return, and a promise, which is not awaited and so fails like the rest.
    void resultsThatAreNotObjectsFail_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("number") << "function main(c) { return 42; }";
        QTest::newRow("array") << "function main(c) { return [c]; }";
        QTest::newRow("null") << "function main(c) { return null; }";
        QTest::newRow("nothing") << "function main(c) { }";
        QTest::newRow("promise") << "function main(c) { return Promise.resolve(c); }";
    }

    void resultsThatAreNotObjectsFail()
    {
        QFETCH(QString, script);
        Json config = Json::object();
        const auto result = outcomeOf(evaluateOverrideScript(script, config));
        QVERIFY(!result.value);
        QVERIFY2(result.errorText().contains("did not return an object"), qPrintable(result.errorText()));
    }

    // Each kind of failure comes back as its error text: a thrown message, a parse failure named
    // SyntaxError, and a script with no main giving ReferenceError.
    void scriptErrorsComeBackAsTheirText_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("throw") << "function main(c) { throw new Error('bad rule'); }"
                               << "bad rule";
        QTest::newRow("syntax") << "function main(c) { return {; }"
                                << "SyntaxError";
        QTest::newRow("no main") << "var x = 1;"
                                 << "ReferenceError";
    }

    void scriptErrorsComeBackAsTheirText()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Json config = Json::object();
        const auto result = outcomeOf(evaluateOverrideScript(script, config));
        QVERIFY(!result.value);
        QVERIFY2(result.errorText().contains(expected), qPrintable(result.errorText()));
    }

    // Five globals through which a script could reach files, the network or the host (require,
    // XMLHttpRequest, Qt, console, fetch) all read as undefined in the engine.
    void noFilesOrNetworkInReach()
    {
        Json config = Json::object();
        const auto result = outcomeOf(evaluateOverrideScript(
            "function main(c) { c.kinds = [typeof require, typeof XMLHttpRequest, typeof Qt, typeof console,"
            " typeof fetch].join(','); return c; }",
            config));
        QVERIFY2(result.value, qPrintable(result.errorText()));
        QCOMPARE((*result.value)["kinds"].get<std::string>(),
                 std::string("undefined,undefined,undefined,undefined,undefined"));
    }

    // The 300 ms limit ends the endless loop and names itself in the error; the 5000 ms bound only
    // guards against a hang. The following call with a 30 s limit must still succeed.
    void aScriptThatNeverEndsIsInterrupted()
    {
        Json config = Json::object();
        QElapsedTimer clock;
        clock.start();
        const auto result = outcomeOf(evaluateOverrideScript("function main(c) { while (true) {} }", config, 300ms));
        QVERIFY(!result.value);
        QVERIFY2(result.errorText().contains("ran longer than 300 ms"), qPrintable(result.errorText()));
        QVERIFY(clock.elapsed() < 5000);
        // The next call has an engine of its own and works (given the time a loaded machine takes to make one).
        const auto next = outcomeOf(evaluateOverrideScript("function main(c) { return {ok: true}; }", config, 30s));
        QVERIFY2(next.value, qPrintable(next.errorText()));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_script_evaluator, ScriptEvaluatorTest)
#include "tst_script_evaluator.moc"
