#pragma once

// The user rules that apply to one profile, following the watched rule query of that profile: the global rules
// first, then the profile's added rules, less the ones the profile disables; each with its link's order.

#include "models/rule.h"
#include "providers/stream_provider.h"

#include <QList>

extern const StreamProviderFamily<QList<Rule>, qint64> addedRuleStreamProvider;
