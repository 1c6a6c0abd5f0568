/*
 * Supplies the application's URL schemes to the platform registry, either registered one at a time
 * for an executable path or claimed together on a worker thread.
 */
#include "desktop/url_schemes.h"

#include "platform/url_scheme_registry.h"

#include <QtConcurrent/QtConcurrentRun>

QStringList applicationUrlSchemes()
{
    return {QStringLiteral("kelvo"), QStringLiteral("kelvometa"), QStringLiteral("trevik")};
}

void registerApplicationUrlSchemes(const QString &executablePath)
{
    for (const QString &scheme : applicationUrlSchemes())
        platform::registerUrlScheme(scheme, executablePath);
}

void claimApplicationUrlSchemesInBackground()
{
    (void)QtConcurrent::run([schemes = applicationUrlSchemes()] { platform::claimUrlSchemes(schemes); });
}
