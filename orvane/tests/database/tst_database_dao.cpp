/*
 * Tests the DAOs and batch writes directly on a file-backed Database, without providers. It covers
 * profile ordering, renumbering in `setAll`, how each column survives a round trip, bound
 * parameters, the added-rules query, what `restore` keeps and replaces, and whether a failed batch
 * leaves the file unchanged. RawFile seeds rows the application never writes, such as link orders,
 * and snapshots every table before and after a failing batch. The data-driven tests use QTest
 * `_data` functions, which is why OrderList is registered as a metatype.
 */
#include "database/database.h"
#include "database/database_error.h"
#include "database/profiles_dao.h"
#include "database/row_mapping.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "database/table_info_ext.h"
#include "database/tables.h"
#include "database_test_support.h"
#include "support/record_printing.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>

using namespace database_test;

namespace {
// Every row of the four tables, to see that a failed batch changed nothing.
QList<QVariantList> everything(const QString &path)
{
    QList<QVariantList> rows;
    // Rows of the four tables, each ordered by id, are joined into one list, so two snapshots
    // compare equal only if no table changed.
    for (const char *table : {"profiles", "scripts", "rules", "profile_rule_mapping"})
        rows += RawFile::rows(path, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QLatin1String(table)));
    return rows;
}

QSet<qint64> asSet(const QList<qint64> &ids)
{
    return QSet<qint64>(ids.begin(), ids.end());
}

Script script(qint64 id, const QString &label)
{
    // The date depends on the id, so scripts with different ids also have different dates.
    return Script{id, label, QDateTime::fromSecsSinceEpoch(1700000000 + id)};
}

void putAll(Database &database, const QList<Profile> &profiles)
{
    // Each profile is written alone, as a full row through `TableInfoExt::put`.
    for (const Profile &profile : profiles)
        QVERIFY(outcomeOf(TableInfoExt::put(database, ProfilesCompanionExt::toCompanion(profile))).ok());
}
} // namespace

using OrderList = QList<std::optional<int>>;
// Needed for OrderList to be used as a QTest column and with QFETCH.
Q_DECLARE_METATYPE(OrderList)

class DatabaseDaoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void profilesComeByOrderThenIdWithoutOrderLast_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<OrderList>("storedOrders");
        QTest::addColumn<QList<qint64>>("expected");
        // Orders 2, 0 and 1 for ids 1, 2 and 3 sort as id 2 (0), id 3 (1), id 1 (2).
        QTest::newRow("by order") << QList<qint64>{1, 2, 3} << OrderList{2, 0, 1} << QList<qint64>{2, 3, 1};
        // Id 2 has order 0 and comes first. Ids 3 and 1 share order 1, so id 1 comes before id 3.
        QTest::newRow("ties by id") << QList<qint64>{3, 1, 2} << OrderList{1, 1, 0} << QList<qint64>{2, 1, 3};
        QTest::newRow("none last, by id")
            << QList<qint64>{5, 2, 4, 1} << OrderList{std::nullopt, 3, std::nullopt, 0} << QList<qint64>{1, 2, 4, 5};
        // An order of -1 sorts before 10, and a missing order sorts after both.
        QTest::newRow("negative first, none last")
            << QList<qint64>{1, 2, 3} << OrderList{10, -1, std::nullopt} << QList<qint64>{2, 1, 3};
        QTest::newRow("all none") << QList<qint64>{9, 7, 8} << OrderList{std::nullopt, std::nullopt, std::nullopt}
                                  << QList<qint64>{7, 8, 9};
    }

    void profilesComeByOrderThenIdWithoutOrderLast()
    {
        QFETCH(QList<qint64>, ids);
        QFETCH(OrderList, storedOrders);
        QFETCH(QList<qint64>, expected);
        DatabaseFixture fixture;
        for (int i = 0; i < ids.size(); ++i)
            putAll(fixture.database(), {profile(ids[i], QString::number(ids[i]), storedOrders[i])});
        QCOMPARE(profileIds(resultOf(fixture.database().profilesDao().all())), expected);
    }

    void setAllNumbersByPositionAndDeletesTheRest()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        putAll(database, {profile(1, "one", 0), profile(2, "two", 1), profile(3, "three", 2)});

        QVERIFY(
            outcomeOf(database.profilesDao().setAll({profile(3, "three", 7), profile(9, "nine"), profile(1, "one", 7)}))
                .ok());
        const QList<Profile> stored = resultOf(database.profilesDao().all());
        QCOMPARE(profileIds(stored), QList<qint64>({3, 9, 1}));
        QCOMPARE(orders(stored), OrderList({0, 1, 2}));
        QCOMPARE(stored[1], profile(9, "nine", 1));

        QVERIFY(outcomeOf(database.profilesDao().setAll({})).ok());
        QCOMPARE(resultOf(database.profilesDao().all()).size(), 0);
    }

    void putReplacesEveryColumn()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        Profile full = profile(4, "full", 3);
        full.currentGroupName = QStringLiteral("Proxy");
        full.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000123);
        // 90061001999 µs is stored as 90061001 ms, and the last 999 µs are dropped.
        full.autoUpdateDuration = std::chrono::microseconds(90061001999); // whole milliseconds are kept
        full.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
        full.autoUpdate = false;
        // Non-ASCII text, quotes and an empty value must all survive the round trip.
        full.selectedMap = {{QStringLiteral("Proxy"), QStringLiteral("东京 01")}, {QStringLiteral("\"q\""), ""}};
        full.unfoldSet = {QStringLiteral("Proxy"), QStringLiteral("Auto")};
        full.overwriteType = OverwriteType::script;
        full.scriptId = 77;
        putAll(database, {full});

        const QList<Profile> first = resultOf(database.profilesDao().all());
        Profile expected = full;
        // The table keeps whole seconds, so the 123 ms are lost.
        expected.lastUpdateDate = QDateTime::fromSecsSinceEpoch(1700000000);
        expected.autoUpdateDuration = std::chrono::milliseconds(90061001);
        QCOMPARE(first, QList<Profile>({expected}));

        const Profile replacement = profile(4, "plain");
        // A plain profile with the same id overwrites every column, so fields that were set before
        // return to their defaults.
        putAll(database, {replacement});
        QCOMPARE(resultOf(database.profilesDao().all()), QList<Profile>({replacement}));
    }

    void valuesAreBoundNeverSpliced()
    {
        DatabaseFixture fixture;
        // The label is SQL text. Stored as a bound value, it comes back verbatim and the table
        // still exists.
        const QString hostile = QStringLiteral("x'); DROP TABLE profiles; --");
        putAll(fixture.database(), {profile(1, hostile)});
        QCOMPARE(labels(resultOf(fixture.database().profilesDao().all())), QStringList({hostile}));
    }

    void addedRulesOfAProfile_data()
    {
        QTest::addColumn<qint64>("profileId");
        QTest::addColumn<QList<qint64>>("globalRules");
        QTest::addColumn<QList<qint64>>("addedRules");
        // Profile 1: rule 1 global, 2 global with scene custom, 3 global and disabled for 1, 4 added for 1,
        // 5 custom for 1, 6 linked to 1 without scene, 7 global and added for 1, 8 added and disabled for 1.
        QTest::newRow("the profile") << qint64(1) << QList<qint64>{1, 2, 7} << QList<qint64>{4, 7};
        QTest::newRow("another profile") << qint64(2) << QList<qint64>{1, 2, 3, 7} << QList<qint64>{};
        QTest::newRow("no such profile") << qint64(99) << QList<qint64>{1, 2, 3, 7} << QList<qint64>{};
    }

    void addedRulesOfAProfile()
    {
        QFETCH(qint64, profileId);
        QFETCH(QList<qint64>, globalRules);
        QFETCH(QList<qint64>, addedRules);
        DatabaseFixture fixture;
        QList<Rule> rules;
        for (qint64 id = 1; id <= 8; ++id)
            rules.append(rule(id, QStringLiteral("DOMAIN,r%1.example,DIRECT").arg(id)));
        const QList<ProfileRuleLink> links{
            link(std::nullopt, 1, std::nullopt),
            link(std::nullopt, 2, RuleScene::custom),
            link(std::nullopt, 3, std::nullopt),
            link(1, 3, RuleScene::disabled),
            link(1, 4, RuleScene::added),
            link(1, 5, RuleScene::custom),
            link(1, 6, std::nullopt),
            link(std::nullopt, 7, std::nullopt),
            link(1, 7, RuleScene::added),
            link(1, 8, RuleScene::added),
            link(1, 8, RuleScene::disabled),
        };
        QVERIFY(outcomeOf(fixture.database().restore({profile(1, "one"), profile(2, "two")}, {}, rules, links)).ok());

        const QList<Rule> result = resultOf(fixture.database().rulesDao().allAddedRules(profileId));
        const QList<qint64> resultIds = ids(result);
        // The global rules come first, then the added ones, with nothing else.
        QCOMPARE(resultIds.size(), globalRules.size() + addedRules.size());
        // Within each group the order is SQLite's, since every link is stored without an order.
        QCOMPARE(asSet(resultIds.mid(0, globalRules.size())), asSet(globalRules));
        QCOMPARE(asSet(resultIds.mid(globalRules.size())), asSet(addedRules));
        // Checks that the returned rule's value belongs to its own id.
        QCOMPARE(result.first().value, QStringLiteral("DOMAIN,r%1.example,DIRECT").arg(resultIds.first()));
    }

    void addedRulesFollowTheLinkOrderDescending()
    {
        DatabaseFixture fixture;
        QList<Rule> rules;
        for (qint64 id = 1; id <= 6; ++id)
            rules.append(rule(id, QStringLiteral("r%1").arg(id)));
        QVERIFY(outcomeOf(fixture.database().restore({}, {}, rules, {})).ok());
        // Orders written by another tool: nothing in the application writes one.
        RawFile::execute(fixture.path(),
                         {QStringLiteral("INSERT INTO profile_rule_mapping VALUES ('g1', NULL, 1, NULL, 'a')"),
                          QStringLiteral("INSERT INTO profile_rule_mapping VALUES ('g2', NULL, 2, NULL, NULL)"),
                          QStringLiteral("INSERT INTO profile_rule_mapping VALUES ('g3', NULL, 3, NULL, 'b')"),
                          QStringLiteral("INSERT INTO profile_rule_mapping VALUES ('a4', 1, 4, 'added', 'B')"),
                          QStringLiteral("INSERT INTO profile_rule_mapping VALUES ('a5', 1, 5, 'added', 'a')"),
                          QString::fromUtf8("INSERT INTO profile_rule_mapping VALUES ('a6', 1, 6, 'added', 'ä')")});

        const QList<Rule> result = resultOf(fixture.database().rulesDao().allAddedRules(1));
        // Descending by link order, with NULL last: globals 'b'(3), 'a'(1), NULL(2). Added rules
        // by SQLite's default binary comparison: 'ä'(6), 'a'(5), 'B'(4).
        QCOMPARE(ids(result), QList<qint64>({3, 1, 2, 6, 5, 4}));
        // The rule's order field is filled from its link.
        QCOMPARE(result[0], (Rule{3, QStringLiteral("r3"), QStringLiteral("b")}));
        QCOMPARE(result[2].order, std::optional<QString>());
        QCOMPARE(result[3].order, std::optional<QString>(QString::fromUtf8("ä")));
    }

    void restoreOfNothingDoesNotEvenOpenTheFile()
    {
        DatabaseFixture fixture;
        QVERIFY(outcomeOf(fixture.database().restore({}, {}, {}, {})).ok());
        // With nothing to write, the database file is never created.
        QVERIFY(!QFile::exists(fixture.path()));
    }

    void restoreUpsertsProfilesAndReplacesTheRest()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        QVERIFY(outcomeOf(database.restore({profile(1, "kept", 5)}, {script(1, "s1"), script(2, "s2")},
                                           {rule(1, "MATCH,DIRECT"), rule(2, "MATCH,REJECT")},
                                           {link(std::nullopt, 1, std::nullopt), link(1, 2, RuleScene::added)}))
                    .ok());
        QCOMPARE(resultOf(database.scriptsDao().all()).size(), 2);

        // The second restore upserts profile 2 and keeps profile 1 with its order 5. It replaces
        // scripts, rules and links with the given ones.
        QVERIFY(outcomeOf(database.restore({profile(2, "new", 1)}, {script(2, "s2")}, {rule(2, "MATCH,REJECT")},
                                           {link(std::nullopt, 2, std::nullopt)}))
                    .ok());
        // Profiles not in the list stay, each with its own order; scripts, rules and links become the given ones.
        const QList<Profile> profiles = resultOf(database.profilesDao().all());
        QCOMPARE(labels(profiles), QStringList({"new", "kept"}));
        QCOMPARE(orders(profiles), OrderList({1, 5}));
        QCOMPARE(resultOf(database.scriptsDao().all()), QList<Script>({script(2, "s2")}));
        QCOMPARE(ids(resultOf(database.rulesDao().allAddedRules(1))), QList<qint64>({2}));
        // Only the given link is left, and its id is read back as the string "2".
        QCOMPARE(RawFile::rows(fixture.path(), QStringLiteral("SELECT id FROM profile_rule_mapping")),
                 QList<QVariantList>({{QStringLiteral("2")}}));

        // A restore with only profiles still empties the scripts, rules and links. The profiles
        // add up to three.
        QVERIFY(outcomeOf(database.restore({profile(3, "only profiles")}, {}, {}, {})).ok());
        QCOMPARE(resultOf(database.profilesDao().all()).size(), 3);
        QCOMPARE(resultOf(database.scriptsDao().all()).size(), 0);
        QCOMPARE(RawFile::rows(fixture.path(), QStringLiteral("SELECT COUNT(*) FROM rules")).first().first().toInt(),
                 0);
        QCOMPARE(RawFile::rows(fixture.path(), QStringLiteral("SELECT COUNT(*) FROM profile_rule_mapping"))
                     .first()
                     .first()
                     .toInt(),
                 0);
    }

    void batchWhoseLastStatementFailsChangesNothing()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        QVERIFY(outcomeOf(database.restore({profile(1, "a", 0), profile(2, "b", 1)}, {script(1, "s")},
                                           {rule(1, "MATCH,DIRECT")}, {link(1, 1, RuleScene::added)}))
                    .ok());
        const QList<QVariantList> before = everything(fixture.path());

        Batch batch;
        // Three valid writes are queued before the one that fails.
        ProfilesDao::setAllWithBatch(batch, {profile(3, "c")});
        ScriptsDao::setAllWithBatch(batch, {});
        RulesDao::restoreWithBatch(batch, {rule(9, "MATCH,REJECT")}, {});
        // Passes the check before the insert, but SQLite refuses a profile without its overwrite type.
        batch.upsert(profileRowWithout(profile(10, "x"), QStringLiteral("overwrite_type")));

        const auto outcome = outcomeOf(database.write(batch));
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.errorText().contains(QStringLiteral("NOT NULL")), qPrintable(outcome.errorText()));
        // All four tables equal the snapshot, so every statement of the batch was rolled back.
        QCOMPARE(everything(fixture.path()), before);
    }

    void insertLackingARequiredColumnIsRefusedBeforeSqlite_data()
    {
        QTest::addColumn<QString>("missing");
        // Each of these columns is required by the Batch's own check.
        QTest::newRow("label") << "label";
        QTest::newRow("url") << "url";
        QTest::newRow("auto_update_duration_millis") << "auto_update_duration_millis";
        QTest::newRow("auto_update") << "auto_update";
    }

    void insertLackingARequiredColumnIsRefusedBeforeSqlite()
    {
        QFETCH(QString, missing);
        const ProfilesCompanion row = profileRowWithout(profile(1, "a"), missing);
        Batch batch;
        try {
            batch.upsert(row);
            QFAIL("the insert was accepted");
        } catch (const DatabaseError &error) {
            QVERIFY2(error.message().contains(missing), qPrintable(error.message()));
        }
        // A refused upsert leaves nothing in the batch.
        QVERIFY(batch.isEmpty());

        DatabaseFixture fixture;
        QVERIFY(!outcomeOf(TableInfoExt::put(fixture.database(), row)).ok());
        // The put fails before any statement runs, so the file is never created.
        QVERIFY(!QFile::exists(fixture.path())); // refused before any statement reached the file
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_database_dao, DatabaseDaoTest)
#include "tst_database_dao.moc"
