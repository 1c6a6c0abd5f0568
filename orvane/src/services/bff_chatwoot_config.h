#pragma once

#include "models/record.h"

// Configuration of the customer-service chat. Read from "base_url" (else "baseUrl"), "website_token" (else
// "websiteToken") and "locale" ("zh_CN" when absent); each must be text when present, and so must "user_name"
// (RecordReadError otherwise).
struct BffChatwootConfig
{
    QString baseUrl;
    QString websiteToken;
    QString locale = QStringLiteral("zh_CN");

    ORVANE_RECORD(BffChatwootConfig, ORVANE_FIELD(baseUrl, "base_url"), ORVANE_FIELD(websiteToken, "website_token"),
                  ORVANE_FIELD(locale))
};
