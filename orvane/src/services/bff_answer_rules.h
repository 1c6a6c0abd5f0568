#pragma once

#include "common/json.h"
#include "services/bff_errors.h"

#include <QCoroTask>

// The rules every backend endpoint follows when it reads an answer.
namespace bffrules {

// Fails with a plain error carrying `errorText` when no token is stored; nothing is sent then.
QCoro::Task<> requireToken(QString errorText);

// The error text of a call that needs a session when none is stored.
QString notSignedInText();

// The decoded answer must be a JSON object or empty.
void requireObjectOrEmpty(const BffAnswer &answer);

// Status first: any status of 400 or more gives the status marker.
void checkStatusFirst(const BffAnswer &answer, const QUrl &uri);

// Body first: a status of 400 or more gives the server's error text when the body is an object with an "error",
// the status marker otherwise.
void checkBodyFirst(const BffAnswer &answer, const QUrl &uri);

// "Empty response" for an answer without body.
void failOnEmpty(const BffAnswer &answer);

// The answer's error text for an answer whose "error" is present and not null.
void failOnError(const BffAnswer &answer);

// The usual reading of an answer: a JSON object or empty, the body-first status check, "Empty response", and the
// answer's error text.
void expectBodyFirst(const BffAnswer &answer, const QUrl &uri);

// The same with the status-first check, made before the body's shape is looked at.
void expectStatusFirst(const BffAnswer &answer, const QUrl &uri);

// A text member that must be text when present (null counts as absent).
std::optional<QString> optionalText(const Json &object, const char *key);

// Whether the object has the key with a value that is not null.
bool hasValue(const Json &object, const char *key);

} // namespace bffrules
