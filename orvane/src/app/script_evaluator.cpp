/*
 * Evaluates an override script by joining it with a call of main on the configuration's JSON text,
 * running that in its own engine on a worker thread, and reading the result back as JSON. A
 * single-shot timer on the calling thread interrupts the engine through a shared RunningEngine
 * when the limit passes.
 */
#include "app/script_evaluator.h"

#include <QCoroFuture>
#include <QJSEngine>
#include <QJSValue>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

struct EvaluationResult
{
    bool failed = false;
    QString text;
};

// The running engine, reachable from the user-interface thread so that it can be interrupted.
struct RunningEngine
{
    std::mutex mutex;
    QJSEngine *engine = nullptr;
    // Stays set once the limit has passed, and afterwards decides the timeout error.
    bool interrupted = false;

    void interrupt()
    {
        std::lock_guard lock(mutex);
        interrupted = true;
        if (engine)
            engine->setInterrupted(true);
    }
};

EvaluationResult evaluate(const QString &program, const std::shared_ptr<RunningEngine> &running)
{
    // No extensions are installed: the engine offers the language only, no console, files or network.
    QJSEngine engine;
    {
        std::lock_guard lock(running->mutex);
        // The time ran out before the worker got here, so the engine is never run.
        if (running->interrupted)
            return {true, QString()};
        running->engine = &engine;
    }
    const QJSValue value = engine.evaluate(program);
    {
        std::lock_guard lock(running->mutex);
        // Cleared under the lock before the engine is destroyed at return, so interrupt never
        // touches an engine that is gone.
        running->engine = nullptr;
    }
    if (value.isError())
        return {true, value.toString()};
    // A promise is not awaited: the configuration must come back from main itself.
    const QJSValue isPromise = engine.evaluate(QStringLiteral("(function (v) { return v instanceof Promise; })"));
    // Any value other than a plain object, such as a number, an array, a function or a promise,
    // gives empty text, which the caller turns into invalid_argument.
    if (!value.isObject() || value.isArray() || value.isCallable() || isPromise.call({value}).toBool())
        return {false, QString()};
    const QJSValue json = engine.globalObject().property(QStringLiteral("JSON"));
    const QJSValue text = json.property(QStringLiteral("stringify")).call({value});
    if (text.isError())
        return {true, text.toString()};
    return {false, text.toString()};
}

} // namespace

QCoro::Task<Json> evaluateOverrideScript(QString script, Json &config, std::chrono::milliseconds timeLimit)
{
    if (!config.contains("proxy-providers") || config["proxy-providers"].is_null())
        config["proxy-providers"] = Json::object();
    // For a config of {"a":1} the program is the script, a newline, then main({"a":1}); its last
    // expression gives main's return value.
    const QString program =
        QStringLiteral("      %1\n      main(%2)\n    ").arg(script, QString::fromStdString(config.dump()));

    auto running = std::make_shared<RunningEngine>();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [running] { running->interrupt(); });
    limit.start(timeLimit);
    QFuture<EvaluationResult> evaluation = QtConcurrent::run([program, running] { return evaluate(program, running); });
    const EvaluationResult result = co_await evaluation;
    limit.stop();

    // Checked before the result: once the limit fired, the run is a timeout even if the worker
    // finished.
    if (running->interrupted) {
        throw ScriptEvaluationError(QStringLiteral("the override script ran longer than %1 ms and was stopped")
                                        .arg(timeLimit.count())
                                        .toStdString());
    }
    if (result.failed)
        throw ScriptEvaluationError(result.text.toStdString());
    if (result.text.isEmpty())
        throw std::invalid_argument("the override script's main did not return an object");
    const std::string text = result.text.toStdString();
    // Parsed without throwing: text that is not JSON gives a discarded value, which fails the
    // object check below.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object())
        throw std::invalid_argument("the override script's main did not return an object");
    co_return parsed;
}
