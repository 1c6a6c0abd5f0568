#include "desktop/url_schemes.h"

QStringList applicationUrlSchemes()
{
    return {QStringLiteral("kelvo"), QStringLiteral("kelvometa"), QStringLiteral("trevik")};
}
