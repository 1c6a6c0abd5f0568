#pragma once

// One rule line of the user, with its database id and its order key.

#include "models/record.h"

#include <QString>

#include <optional>

struct Rule
{
    qint64 id = 0;
    QString value;                // the line in the dialect's form: type, content, target, options
    std::optional<QString> order; // the order key of the rule's link to a profile

    ORVANE_RECORD(Rule, ORVANE_REQUIRED(id), ORVANE_REQUIRED(value), ORVANE_FIELD(order))
};
