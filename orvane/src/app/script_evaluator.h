#pragma once

// Runs a profile's override script on a core configuration: the script defines `main(config)` and returns the new
// configuration object. Every call gets a fresh script engine on a worker thread, with nothing of the file system
// or the network in reach, and is interrupted when it runs longer than the time limit.

#include "common/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <stdexcept>

// The script threw, did not compile, or ran out of time: what() is the engine's message.
class ScriptEvaluationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::milliseconds scriptTimeLimit{10000};

// A "proxy-providers" entry that is missing or null is set to an empty object in `config` itself before the
// script sees it. Yields the script's result; throws ScriptEvaluationError, or std::invalid_argument (a type
// error) when the result is not an object.
QCoro::Task<Json> evaluateOverrideScript(QString script, Json &config,
                                         std::chrono::milliseconds timeLimit = scriptTimeLimit);
