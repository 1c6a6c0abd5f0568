#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// A reply of the helper service read from its local socket.
struct LocalHttpReply
{
    int status = 0;
    QByteArray body;
};

// Sends one HTTP/1.1 request (Connection: close) over the local socket at `socketPath` and reads the reply
// until the server closes: the helper service serves `start` and `stop` there on Linux, where the kernel names
// the caller. Nothing when the connection fails, the reply is incomplete or malformed, or `timeout` passes.
QCoro::Task<std::optional<LocalHttpReply>> exchangeOverLocalSocket(QString socketPath, QByteArray request,
                                                                   std::chrono::milliseconds timeout);
