#include "config/probe_override.h"

#include "config/bff_endpoints.h"

#include <QtGlobal>

const std::optional<QString> &probeOverrideBaseUrl()
{
    static const std::optional<QString> baseUrl = []() -> std::optional<QString> {
        if (qEnvironmentVariable(kBffEndpointsOverrideVariable).trimmed().isEmpty())
            return std::nullopt;
        QString value = qEnvironmentVariable(kProbeOverrideVariable).trimmed();
        while (value.endsWith(QLatin1Char('/')))
            value.chop(1);
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }();
    return baseUrl;
}
