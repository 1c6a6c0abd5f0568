#pragma once

#include "common/process_start_failure.h"

#include <QString>

#include <stdexcept>

// A failure of the core link, carrying its text as the application shows and logs it.
class CoreLinkError : public std::runtime_error
{
public:
    explicit CoreLinkError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

    const QString &message() const
    {
        return m_message;
    }

private:
    QString m_message;
};

// A reply with code error: "Core error: <the core's text>". The core's own text is kept for the operations that
// hand it to their caller.
class CoreReplyError : public CoreLinkError
{
public:
    explicit CoreReplyError(const QString &coreMessage)
        : CoreLinkError(QStringLiteral("Core error: ") + coreMessage), m_coreMessage(coreMessage)
    {
    }

    const QString &coreMessage() const
    {
        return m_coreMessage;
    }

private:
    QString m_coreMessage;
};

// The core could not be started or did not connect: "core exited before socket attach, code=<n>", "core startup
// timeout (socket not attached) after 20s" or the reason the process did not start.
class CoreStartError : public CoreLinkError
{
public:
    using CoreLinkError::CoreLinkError;
};

// A typed operation that fails instead of yielding an empty value (getConfig, and replies that do not decode).
class CoreOperationError : public CoreLinkError
{
public:
    using CoreLinkError::CoreLinkError;
};

// The core executable could not be started at all (missing, not executable): "ProcessStartException: <the
// platform's reason>".
class CoreProcessStartError final : public CoreStartError, public ProcessStartFailure
{
public:
    explicit CoreProcessStartError(const QString &reason)
        : CoreStartError(QString::fromLatin1(kProcessStartFailureTypeName) + QStringLiteral(": ") + reason)
    {
    }
};
