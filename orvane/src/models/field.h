#pragma once

// The description of one text input of an add-or-edit dialog.

#include "models/callback.h"
#include "models/record.h"

#include <QString>

#include <optional>

struct Field
{
    QString label;
    // The initial text; empty when adding.
    QString value;
    // The error text for an entered text; none means valid. An empty validator accepts everything.
    Callback<std::optional<QString>(const QString &text)> validator;

    ORVANE_STATE_RECORD(Field, ORVANE_FIELD(label), ORVANE_FIELD(value), ORVANE_FIELD(validator, rec::CallbackText{}))
};
