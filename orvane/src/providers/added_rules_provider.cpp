/*
 * Defines the per-profile rule stream: each profile id opens a watch of its rules query, whose
 * results and errors are passed on to the sink.
 */
#include "providers/added_rules_provider.h"

#include "database/database.h"
#include "database/rules_dao.h"

const StreamProviderFamily<QList<Rule>, qint64> addedRuleStreamProvider{
    "addedRuleStreamProvider", Lifetime::autoDispose, [](StreamSink<QList<Rule>> sink, const qint64 &profileId) {
        return StreamFeed(database().rulesDao().watchAddedRules(
            profileId, [sink](const QList<Rule> &rules) { sink.add(rules); },
            [sink](std::exception_ptr error) { sink.addError(error); }));
    }};
