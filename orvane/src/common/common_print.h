#pragma once

#include "enum/enum.h"

#include <QString>

#include <atomic>
#include <functional>

// The application's log: lines "[APP] <text>" with a level and the local time, handed to a sink that the
// controller installs (it appends them to the log list shown on the logs page). Lines are dropped until the
// controller reports its start-up chain complete with setAttached(true); when that chain fails it never does,
// and every line of the run is dropped. Nothing is printed or written to a file from here.
class CommonPrint
{
public:
    // Receives the level, the whole line and the local time as "YYYY-MM-DD HH:MM:SS".
    using Sink = std::function<void(LogLevel level, const QString &payload, const QString &time)>;

    void log(const QString &text, LogLevel level = LogLevel::info);

    void setSink(Sink sink);
    void setAttached(bool attached);
    bool isAttached() const;

private:
    void deliver(LogLevel level, const QString &payload, const QString &time);

    Sink m_sink;
    std::atomic<bool> m_attached{false};
};

CommonPrint &commonPrint();
