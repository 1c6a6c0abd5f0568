#pragma once

#include "l10n/locale_id.h"

#include <QString>

#include <optional>

// The locale a settings text names ("zh_CN", "en"), or `fallback` when it names none.
LocaleId localeForSetting(const std::optional<QString> &setting, const LocaleId &fallback);
