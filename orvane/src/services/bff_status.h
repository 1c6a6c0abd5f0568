#pragma once

#include <QString>

#include <exception>
#include <optional>

// The HTTP status a backend failure carries: an HTTP-client failure's answer status, or the status of the marker
// "BFF_REQUEST_FAIL|<three digits>|" in the error's text form. A plain error with the server's own message
// carries none.
std::optional<int> bffStatusCodeFromError(const std::exception_ptr &error);
std::optional<int> bffStatusCodeFromError(const std::exception &error);

// Whether the failure is a 401 or 403 of the backend: the session may have expired.
bool isBffUnauthorizedError(const std::exception_ptr &error);
bool isBffUnauthorizedError(const std::exception &error);

// The status of the first "BFF_REQUEST_FAIL|" followed by exactly three decimal digits and "|" in `text`.
std::optional<int> bffMarkerStatus(const QString &text);
