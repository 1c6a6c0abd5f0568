/*
 * Recovers an HTTP status from a backend failure, either from a BffHttpFailure's answer or by
 * matching the status marker in the error text. It then tests that status for 401 or 403; the
 * exception_ptr forms rethrow to reach the std::exception forms.
 */
#include "services/bff_status.h"

#include "services/bff_errors.h"

#include <QRegularExpression>

std::optional<int> bffMarkerStatus(const QString &text)
{
    // Exactly three digits between bars: 'BFF_REQUEST_FAIL|401|' gives 401, while
    // 'BFF_REQUEST_FAIL|40|' gives none.
    static const QRegularExpression marker(QStringLiteral("BFF_REQUEST_FAIL\\|([0-9]{3})\\|"));
    const QRegularExpressionMatch match = marker.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

std::optional<int> bffStatusCodeFromError(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const BffHttpFailure *>(&error)) {
        // An HTTP failure without an answer carries no status, and its text is not searched for a
        // marker.
        if (!failure->answer()) {
            return std::nullopt;
        }
        return failure->answer()->status;
    }
    return bffMarkerStatus(QString::fromUtf8(error.what()));
}

std::optional<int> bffStatusCodeFromError(const std::exception_ptr &error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return bffStatusCodeFromError(exception);
    } catch (...) {
        return std::nullopt;
    }
}

bool isBffUnauthorizedError(const std::exception &error)
{
    const std::optional<int> status = bffStatusCodeFromError(error);
    return status == 401 || status == 403;
}

bool isBffUnauthorizedError(const std::exception_ptr &error)
{
    const std::optional<int> status = bffStatusCodeFromError(error);
    return status == 401 || status == 403;
}
