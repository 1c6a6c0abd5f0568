/*
 * Builds the user-agent texts: application() combines the running version with the compatibility
 * token, and effective() prefers a caller's global value when it is not blank.
 */
#include "common/app_user_agent.h"

#include <QCoreApplication>

namespace AppUserAgent {

QString application()
{
    return QStringLiteral("Orvane/v%1 %2 Platform/windows")
        .arg(QCoreApplication::applicationVersion(), QLatin1String(compatibilityToken));
}

QString browser()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/120.0.0.0 Safari/537.36");
}

QString effective(const std::optional<QString> &globalUa)
{
    // A value of only blanks counts as unset; any other value is returned untrimmed.
    if (globalUa && !globalUa->trimmed().isEmpty()) {
        return *globalUa;
    }
    return application();
}

} // namespace AppUserAgent
