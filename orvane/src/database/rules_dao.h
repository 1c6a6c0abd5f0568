#pragma once

#include "database/batch.h"
#include "database/query.h"
#include "database/query_watch.h"
#include "models/profile_rule_link.h"
#include "models/rule.h"

#include <QCoroTask>
#include <QList>

#include <exception>
#include <functional>

class Database;

// Reads and writes of the tables `rules` and `profile_rule_mapping`.
class RulesDao
{
public:
    explicit RulesDao(Database &database);

    // The rules that apply to the profile: one per global link (a link without profile, whatever its scene) and
    // one per link of the profile with the scene "added", less every rule the profile disables. Global links
    // first; within each group by the link's order descending (byte by byte, none last). Each rule carries its
    // link's order.
    static Query<QList<Rule>> addedRulesQuery(qint64 profileId);
    QCoro::Task<QList<Rule>> allAddedRules(qint64 profileId);
    // addedRuleStream(profileId): the rules now and again after every committed write to either table.
    QueryWatch watchAddedRules(qint64 profileId, std::function<void(const QList<Rule> &)> onData,
                               std::function<void(std::exception_ptr)> onError);

    // Makes `rules` and `profile_rule_mapping` hold exactly the given rules and links: upserts of the rules, a
    // delete of the other rules, upserts of the links, a delete of the other links, in this order.
    static void restoreWithBatch(Batch &batch, const QList<Rule> &rules, const QList<ProfileRuleLink> &links);

private:
    Database &m_database;
};
