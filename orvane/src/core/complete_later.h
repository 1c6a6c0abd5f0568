#pragma once

#include "common/completer.h"

#include <QTimer>

#include <utility>

// Completes on the next turn of the event loop, so that a coroutine awaiting the completer never resumes inside
// the signal emission or timer call that decided a race. The first completion wins, as always.
template <typename T>
void completeLater(Completer<T> completer, T value)
{
    QTimer::singleShot(0, [completer, value = std::move(value)]() mutable { completer.complete(std::move(value)); });
}
