/*
 * Checks query watches. A watch delivers its result once at the start, then again after each
 * committed write to a table its query reads, in the order the writes were issued. It delivers
 * nothing for a failed batch and nothing once the watch is closed. Heard records each delivery as
 * a one-item list holding profile 1's label or the error text. The tests compare right after
 * awaiting a write, so they rely on the deliveries a write causes arriving before that write
 * completes.
 */
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/row_mapping.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "database/table_info_ext.h"
#include "database_test_support.h"
#include "support/record_printing.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QTest>

#include <vector>

using namespace database_test;

namespace {
// The label of profile 1, empty when there is none.
QString labelOfFirstProfile(const QList<Profile> &profiles);

// Everything a watch delivered, in order (the label of profile 1); an error as ["error: <text>"].
struct Heard
{
    // Each delivery is appended in order, one entry per delivery.
    QList<QStringList> lists;

    // Both callbacks capture this, so the Heard must outlive the watch. The tests declare the
    // Heard first, which means it is destroyed last.
    QueryWatch watchProfiles(Database &database)
    {
        return database.profilesDao().watchAll(
            [this](const QList<Profile> &profiles) { lists.append({labelOfFirstProfile(profiles)}); },
            [this](std::exception_ptr error) { lists.append({describe(error)}); });
    }

    static QString describe(std::exception_ptr error)
    {
        // The error is rethrown to read what(). Only std::exception is caught.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &exception) {
            return QStringLiteral("error: ") + QString::fromUtf8(exception.what());
        }
    }
};

QString labelOfFirstProfile(const QList<Profile> &profiles)
{
    // With no profile 1 the result is an empty label, which is why the first delivery on an empty
    // table is {""}.
    for (const Profile &profile : profiles) {
        if (profile.id == 1)
            return profile.label;
    }
    return {};
}

QCoro::Task<void> putProfile(Database &database, const Profile &profile)
{
    return TableInfoExt::put(database, ProfilesCompanionExt::toCompanion(profile));
}

// A batch that fails at its last statement (a profile without its overwrite type).
Batch failingBatch()
{
    Batch batch;
    batch.upsert(ProfilesCompanionExt::toCompanion(profile(50, "never")));
    // The first upsert is valid on its own. The second lacks the NOT NULL overwrite_type, and the
    // test expects nothing from the batch to be committed.
    batch.upsert(profileRowWithout(profile(51, "never"), QStringLiteral("overwrite_type")));
    return batch;
}
} // namespace

class DatabaseWatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void watchSeesCommittedWritesOnly()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        Heard heard;
        QueryWatch watch = heard.watchProfiles(database);
        // The first delivery is asynchronous, so QTRY_COMPARE waits for it.
        QTRY_COMPARE(heard.lists.size(), 1);
        QCOMPARE(heard.lists.last(), QStringList({""}));

        QVERIFY(outcomeOf(putProfile(database, profile(1, "a"))).ok());
        // The write's completion comes after the results it caused.
        QCOMPARE(heard.lists, QList<QStringList>({{""}, {"a"}}));

        QVERIFY(!outcomeOf(database.write(failingBatch())).ok());
        // A later statement acts as a barrier: by the time its result arrives, any delivery the
        // failed batch might have caused has arrived too.
        QVERIFY(outcomeOf(database.profilesDao().all()).ok()); // anything queued by the failure has arrived by now
        QCOMPARE(heard.lists, QList<QStringList>({{""}, {"a"}}));
    }

    // A watch reruns only for writes to the tables its query reads. A scripts-only write must
    // reach neither watch. The restore writes rules and links, so the rule query runs again while
    // the profiles query does not.
    void onlyWritesToTheTablesReadRunTheQueryAgain()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        Heard heard;
        QueryWatch profilesWatch = heard.watchProfiles(database);
        int ruleDeliveries = 0;
        QList<Rule> lastRules;
        QueryWatch rulesWatch = database.rulesDao().watchAddedRules(
            1,
            [&](const QList<Rule> &rules) {
                ++ruleDeliveries;
                lastRules = rules;
            },
            [](std::exception_ptr) { QFAIL("the rule query failed"); });
        QTRY_COMPARE(ruleDeliveries, 1);
        QTRY_COMPARE(heard.lists.size(), 1);

        Batch scriptsOnly;
        ScriptsDao::setAllWithBatch(scriptsOnly, {Script{1, "s", QDateTime::fromSecsSinceEpoch(1)}});
        QVERIFY(outcomeOf(database.write(scriptsOnly)).ok());
        QCOMPARE(ruleDeliveries, 1);
        QCOMPARE(heard.lists.size(), 1);

        // A write to the links alone reaches the rule query.
        QVERIFY(
            outcomeOf(database.restore({}, {}, {rule(4, "MATCH,DIRECT")}, {link(std::nullopt, 4, std::nullopt)})).ok());
        QCOMPARE(ruleDeliveries, 2);
        QCOMPARE(ids(lastRules), QList<qint64>({4}));
        QCOMPARE(heard.lists.size(), 1);
    }

    void closedWatchHearsNothingMore()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        Heard heard;
        QueryWatch watch = heard.watchProfiles(database);
        QTRY_COMPARE(heard.lists.size(), 1);
        watch.close();
        QVERIFY(!watch.isActive());
        QVERIFY(outcomeOf(putProfile(database, profile(1, "a"))).ok());
        // Another read drains anything queued, proving that the closed watch received no delivery.
        QVERIFY(outcomeOf(database.profilesDao().all()).ok());
        QCOMPARE(heard.lists.size(), 1);
    }

    void watchReportsAnErrorAndRecoversAfterTheNextWrite()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        QVERIFY(outcomeOf(putProfile(database, profile(1, "a"))).ok());
        // The raw update makes row 1 undecodable, so the watch's first delivery is an error naming
        // the column.
        RawFile::execute(fixture.path(), {QStringLiteral("UPDATE profiles SET overwrite_type = 'other' WHERE id = 1")});
        Heard heard;
        QueryWatch watch = heard.watchProfiles(database);
        QTRY_COMPARE(heard.lists.size(), 1);
        QVERIFY2(heard.lists.first().first().contains(QStringLiteral("overwrite_type")),
                 qPrintable(heard.lists.first().first()));

        // The next write replaces the bad row, and the watch delivers results again.
        QVERIFY(outcomeOf(database.profilesDao().setAll({profile(1, "b")})).ok());
        QCOMPARE(heard.lists.last(), QStringList({"b"}));
    }

    void burstOfWritesKeepsIssueOrder()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        Heard heard;
        QueryWatch watch = heard.watchProfiles(database);
        QTRY_COMPARE(heard.lists.size(), 1);

        // Issued back to back without waiting: each read must see exactly the writes issued before it.
        constexpr int count = 60;
        std::vector<QCoro::Task<void>> writes;
        std::vector<QCoro::Task<QList<Profile>>> reads;
        // Every third round adds a setAll with the same label. Each read is tagged with round i
        // and must see label i.
        for (int i = 0; i < count; ++i) {
            writes.push_back(putProfile(database, profile(1, QString::number(i))));
            if (i % 3 == 0)
                writes.push_back(database.profilesDao().setAll({profile(1, QString::number(i)), profile(2, "other")}));
            reads.push_back(database.profilesDao().all());
        }
        for (int i = 0; i < count; ++i) {
            const QList<Profile> seen = resultOf(std::move(reads[i]));
            QCOMPARE(labelOfFirstProfile(seen), QString::number(i));
        }
        for (QCoro::Task<void> &write : writes)
            QVERIFY(outcomeOf(std::move(write)).ok());

        // The watch heard every committed state, in the order of the writes.
        int lastLabel = -1;
        // The initial delivery is skipped. The labels may repeat but must never go down, and the
        // last one must be 59.
        for (const QStringList &list : heard.lists.mid(1)) {
            const int label = list.first().toInt();
            QVERIFY2(label >= lastLabel, qPrintable(list.join(QLatin1Char(','))));
            lastLabel = label;
        }
        QCOMPARE(lastLabel, count - 1);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_database_watch, DatabaseWatchTest)
#include "tst_database_watch.moc"
