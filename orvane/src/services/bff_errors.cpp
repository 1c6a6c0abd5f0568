/*
 * Implements the backend error types and the helpers for their text forms. Each exception builds
 * its what() text once, in its constructor, and keeps it in a std::string member, so the pointer
 * what() returns stays valid as long as the object. Addresses in these texts pass through
 * redactedUrl, which strips user info, query and fragment. errorTextForm recovers the text of any
 * stored exception.
 */
#include "services/bff_errors.h"

// m_message is declared before m_what, so it is already set when textForm runs in the initializer
// list.
BffError::BffError(QString message) : m_message(std::move(message)), m_what(textForm().toStdString()) {}

QString BffError::textForm() const
{
    return QStringLiteral("Exception: ") + m_message;
}

const char *BffError::what() const noexcept
{
    return m_what.c_str();
}

// Only the four connection and transfer kinds count. A bad certificate, a bad response, a
// cancellation or an unknown failure does not.
bool pointsAtUnreachableBackend(BffFailureKind kind)
{
    return kind == BffFailureKind::connectionTimeout || kind == BffFailureKind::connectionError ||
           kind == BffFailureKind::sendTimeout || kind == BffFailureKind::receiveTimeout;
}

QString bffFailureKindName(BffFailureKind kind)
{
    switch (kind) {
    case BffFailureKind::connectionTimeout:
        return QStringLiteral("connection timeout");
    case BffFailureKind::sendTimeout:
        return QStringLiteral("send timeout");
    case BffFailureKind::receiveTimeout:
        return QStringLiteral("receive timeout");
    case BffFailureKind::badCertificate:
        return QStringLiteral("bad certificate");
    case BffFailureKind::badResponse:
        return QStringLiteral("bad response");
    case BffFailureKind::cancelled:
        return QStringLiteral("request cancelled");
    case BffFailureKind::connectionError:
        return QStringLiteral("connection error");
    case BffFailureKind::unknown:
        // unknown leaves the switch and reaches the shared return below, which also covers a value
        // outside the enum.
        break;
    }
    return QStringLiteral("unknown");
}

BffHttpFailure::BffHttpFailure(BffFailureKind kind, QByteArray method, QUrl uri, std::optional<BffAnswer> answer,
                               QString message)
    : m_kind(kind), m_method(std::move(method)), m_uri(std::move(uri)), m_answer(std::move(answer)),
      m_message(std::move(message)), m_what(textForm().toStdString())
{
}

QString BffHttpFailure::textForm() const
{
    return QStringLiteral("BffHttpFailure [%1]: %2 (%3 %4)")
        .arg(bffFailureKindName(m_kind), m_message, QString::fromLatin1(m_method), redactedUrl(m_uri));
}

const char *BffHttpFailure::what() const noexcept
{
    return m_what.c_str();
}

OrderCreatedNoUrlException::OrderCreatedNoUrlException(QString message, std::optional<QString> tradeNo)
    : m_message(std::move(message)), m_tradeNo(std::move(tradeNo))
{
}

const char *OrderCreatedNoUrlException::what() const noexcept
{
    // A fixed text; neither the message nor the trade number appears in it.
    return "OrderCreatedNoUrlException";
}

BffTimeoutError::BffTimeoutError(QString operation)
    : m_what(
          (QStringLiteral("BffTimeoutError: ") + operation + QStringLiteral(" did not complete in time")).toStdString())
{
}

const char *BffTimeoutError::what() const noexcept
{
    return m_what.c_str();
}

QString bffStatusMarker(int status, const QUrl &uri)
{
    return QStringLiteral("BFF_REQUEST_FAIL|%1|%2").arg(status).arg(redactedUrl(uri));
}

QString errorTextForm(const std::exception_ptr &error)
{
    if (!error) {
        return {};
    }
    try {
        // The error is rethrown only to inspect its type. A thrown value not derived from
        // std::exception gives empty text.
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return {};
    }
}

QString redactedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}
