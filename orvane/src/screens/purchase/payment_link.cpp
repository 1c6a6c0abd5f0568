/*
 * Checks that a payment address is an absolute http or https URL with a host, and opens it through
 * the desktop's URL handler only when it passes.
 */
#include "screens/purchase/payment_link.h"

#include <QDesktopServices>
#include <QUrl>

bool isOpenablePaymentUrl(const QString &urlText)
{
    const QUrl url(urlText.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool openPaymentUrl(const QString &urlText)
{
    return isOpenablePaymentUrl(urlText) && QDesktopServices::openUrl(QUrl(urlText.trimmed(), QUrl::StrictMode));
}
