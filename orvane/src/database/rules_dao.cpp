/*
 * Builds the query of the rules in force for a profile, runs it once or watches it, and restores
 * both rule tables in a batch. The query joins each rule to its link. The row mapper reads the
 * rule columns under the rules prefix and the order under the links prefix. The two table names
 * passed with the query are the ones whose writes re-run a watch.
 */
#include "database/rules_dao.h"

#include "database/database.h"
#include "database/row_mapping.h"
#include "database/table_info_ext.h"
#include "database/tables.h"

RulesDao::RulesDao(Database &database) : m_database(database) {}

Query<QList<Rule>> RulesDao::addedRulesQuery(qint64 profileId)
{
    const QString rules = RulesTable::info().name;
    const QString links = ProfileRuleLinksTable::info().name;
    // Result columns are named "<table>.<column>" so that each table class reads its own.
    const QString sql = QStringLiteral(
        "SELECT r.\"id\" AS \"rules.id\", r.\"value\" AS \"rules.value\", "
        "l.\"order\" AS \"profile_rule_mapping.order\" "
        "FROM \"rules\" AS r INNER JOIN \"profile_rule_mapping\" AS l ON l.\"rule_id\" = r.\"id\" "
        "WHERE (l.\"profile_id\" IS NULL OR (l.\"profile_id\" = ? AND l.\"scene\" = ?)) "
        "AND l.\"rule_id\" NOT IN "
        "(SELECT d.\"rule_id\" FROM \"profile_rule_mapping\" AS d WHERE d.\"profile_id\" = ? AND d.\"scene\" = ?) "
        "ORDER BY (l.\"profile_id\" IS NULL) DESC, (l.\"order\" IS NULL), l.\"order\" DESC");
    // The bindings follow the placeholders: the profile and "added" for the link filter, then the
    // profile and "disabled" for the exclusion subquery.
    const QVariant id = QVariant::fromValue<qlonglong>(profileId);
    const QVariantList bindings{id, enumName(RuleScene::added), id, enumName(RuleScene::disabled)};
    return {{sql, bindings}, {rules, links}, [rules, links](const QList<SqlRow> &rows) {
                QList<Rule> result;
                result.reserve(rows.size());
                for (const SqlRow &row : rows) {
                    const std::optional<QString> linkOrder =
                        SqlRowReader::optionalText(row, links, QStringLiteral("order"));
                    // The order comes from the link, not from the rule row; for example, a global
                    // link with a NULL order gives a rule with no order, sorted last among the
                    // global rules.
                    result.append(RawRuleExt::toRule(RulesTable::map(row, rules), linkOrder));
                }
                return result;
            }};
}

QCoro::Task<QList<Rule>> RulesDao::allAddedRules(qint64 profileId)
{
    return m_database.read(addedRulesQuery(profileId));
}

QueryWatch RulesDao::watchAddedRules(qint64 profileId, std::function<void(const QList<Rule> &)> onData,
                                     std::function<void(std::exception_ptr)> onError)
{
    return m_database.watch(addedRulesQuery(profileId), std::move(onData), std::move(onError));
}

void RulesDao::restoreWithBatch(Batch &batch, const QList<Rule> &rules, const QList<ProfileRuleLink> &links)
{
    QList<RulesCompanion> ruleRows;
    QVariantList ruleIds;
    for (const Rule &rule : rules) {
        ruleRows.append(RulesCompanionExt::toCompanion(rule));
        ruleIds.append(QVariant::fromValue<qlonglong>(rule.id));
    }
    // Rules are set before links; setAll receives the ids, so stored rules not among them are
    // deleted.
    TableInfoExt::setAll(batch, ruleRows, ruleIds);

    QList<ProfileRuleLinksCompanion> linkRows;
    QVariantList linkKeys;
    for (const ProfileRuleLink &link : links) {
        linkRows.append(ProfileRuleLinksCompanionExt::toCompanion(link));
        // The key passed here is the same one toCompanion writes as the row id, so the delete
        // spares exactly the given links.
        linkKeys.append(ProfileRuleLinkExt::key(link));
    }
    TableInfoExt::setAll(batch, linkRows, linkKeys);
}
