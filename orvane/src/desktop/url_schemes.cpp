#include "desktop/url_schemes.h"

#include "platform/url_scheme_registry.h"

QStringList applicationUrlSchemes()
{
    return {QStringLiteral("kelvo"), QStringLiteral("kelvometa"), QStringLiteral("trevik")};
}

void registerApplicationUrlSchemes(const QString &executablePath)
{
    for (const QString &scheme : applicationUrlSchemes())
        platform::registerUrlScheme(scheme, executablePath);
}
