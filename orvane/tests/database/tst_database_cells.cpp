/*
 * Tests the provider cells that sit over the database, each on a fresh file-backed Database
 * installed as the process's override. Most tests start a write through a ProviderContainer
 * notifier, check what the cell shows before the task is awaited, then await it with `outcomeOf`
 * and compare the cell with what the DAO reads back from the table. Failures are forced by
 * changing the file through RawFile, with a trigger that refuses an insert or a value the row
 * mapping cannot read. Scripts and the added-rules family cell are checked the same way through
 * `restore`.
 */
#include "common/common_print.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database_test_support.h"
#include "providers/added_rules_provider.h"
#include "providers/profiles_provider.h"
#include "providers/scripts_provider.h"
#include "providers/state_container.h"
#include "support/record_printing.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QTest>

using namespace database_test;

namespace {
// A database on a file of its own, installed as the process's database for the cells.
class CellsFixture
{
public:
    // `m_database` is a member, so it is built before this body runs and destroyed after the
    // destructor's body. The override therefore only ever points at a live Database.
    CellsFixture()
    {
        setDatabaseOverride(&m_database.database());
    }
    ~CellsFixture()
    {
        setDatabaseOverride(nullptr);
    }

    Database &database()
    {
        return m_database.database();
    }
    QString path() const
    {
        return m_database.path();
    }

private:
    DatabaseFixture m_database;
};

// The profile list once the watched query has answered.
QList<Profile> answeredProfiles(ProviderContainer &container)
{
    // The first read starts the watched query. The wait allows up to ten seconds for the stream to
    // answer, and its result is ignored.
    container.read(profilesProvider);
    [[maybe_unused]] const bool answered =
        QTest::qWaitFor([&] { return container.read(profilesStreamProvider).hasValue(); }, 10000);
    return container.read(profilesProvider);
}
} // namespace

class DatabaseCellsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUpRenumbersTheStoredList()
    {
        CellsFixture fixture;
        QVERIFY(
            outcomeOf(fixture.database().restore({profile(1, "a", 5), profile(2, "b"), profile(3, "c", 2)}, {}, {}, {}))
                .ok());
        ProviderContainer container;
        // Stored orders 5, none and 2 come back by order, with a missing order last: id 3 (order
        // 2), id 1 (order 5), id 2 (none).
        const QList<Profile> loaded = resultOf(fixture.database().profilesDao().all());
        QCOMPARE(profileIds(loaded), QList<qint64>({3, 1, 2}));

        QCOMPARE(container.read(profilesProvider).size(), 0); // the query has not answered yet
        QCoro::Task<void> write = container.notifier(profilesProvider).setAndReorder(loaded);
        // The new list is shown before the write has finished.
        QCOMPARE(container.read(profilesProvider), loaded);
        QVERIFY(outcomeOf(std::move(write)).ok());
        QCOMPARE(profileIds(container.read(profilesProvider)), QList<qint64>({3, 1, 2}));
        // After the commit the orders are renumbered by position, 0, 1 and 2.
        QCOMPARE(orders(container.read(profilesProvider)), QList<std::optional<int>>({0, 1, 2}));
        QCOMPARE(orders(resultOf(fixture.database().profilesDao().all())), QList<std::optional<int>>({0, 1, 2}));
    }

    void putShowsAtOnceAndTheTableDecidesThePlace()
    {
        CellsFixture fixture;
        ProviderContainer container;
        answeredProfiles(container);
        QVERIFY(
            outcomeOf(container.notifier(profilesProvider).setAndReorder({profile(7, "seven"), profile(8, "eight")}))
                .ok());

        // The put of 9 is never awaited. Only the put of 4 is awaited, and it ends after 9's
        // write.
        container.notifier(profilesProvider).put(profile(9, "nine"));
        QCoro::Task<void> last = container.notifier(profilesProvider).put(profile(4, "four"));
        // The shown list first appends in call order. After the commit, 7 and 8 keep orders 0 and
        // 1, while 9 and 4 have none and so sort by id.
        QCOMPARE(profileIds(container.read(profilesProvider)), QList<qint64>({7, 8, 9, 4}));
        QVERIFY(outcomeOf(std::move(last)).ok());
        // Without an order a new profile stands after the ordered ones, by its id.
        QCOMPARE(profileIds(container.read(profilesProvider)), QList<qint64>({7, 8, 4, 9}));
        QCOMPARE(container.read(profilesProvider), resultOf(fixture.database().profilesDao().all()));
    }

    void putMakesTheLabelUnique()
    {
        CellsFixture fixture;
        ProviderContainer container;
        answeredProfiles(container);
        QVERIFY(outcomeOf(container.notifier(profilesProvider).put(profile(1, "Sub"))).ok());
        QCoro::Task<void> write = container.notifier(profilesProvider).put(profile(2, "Sub"));
        // The second "Sub" is renamed "Sub(1)" in the shown list, before the write is awaited.
        QCOMPARE(labels(container.read(profilesProvider)), QStringList({"Sub", "Sub(1)"}));
        QVERIFY(outcomeOf(std::move(write)).ok());
        QCOMPARE(labels(resultOf(fixture.database().profilesDao().all())), QStringList({"Sub", "Sub(1)"}));
    }

    void awaitedPutIsStoredAndSurvivesInvalidation()
    {
        CellsFixture fixture;
        ProviderContainer container;
        answeredProfiles(container);

        QVERIFY(outcomeOf(container.notifier(profilesProvider).put(profile(1, "imported"))).ok());
        // Invalidating after the awaited put reads the table again, and the row is already there.
        container.invalidate(profilesProvider);
        QCOMPARE(labels(container.read(profilesProvider)), QStringList({"imported"}));
    }

    void invalidationBeforeTheCommitShowsTheTable()
    {
        CellsFixture fixture;
        ProviderContainer container;
        answeredProfiles(container);

        container.notifier(profilesProvider).put(profile(1, "pending"));
        // Invalidating before the commit throws away the pending value. The cell reads empty until
        // the stream answers with the committed row.
        container.invalidate(profilesProvider);
        QCOMPARE(container.read(profilesProvider).size(), 0);
        QTRY_COMPARE(labels(container.read(profilesProvider)), QStringList({"pending"}));
    }

    void failedWriteIsReportedAndTheListReadAgain()
    {
        CellsFixture fixture;
        ProviderContainer container;
        QVERIFY(outcomeOf(container.notifier(profilesProvider).setAndReorder({profile(1, "kept")})).ok());
        // The file refuses one profile, as a full disk or a locked file would.
        RawFile::execute(fixture.path(), {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON profiles "
                                                         "WHEN NEW.label = 'refused' "
                                                         "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END")});
        QStringList logged;
        // Collects the payloads of warnings only, while the sink is attached.
        commonPrint().setSink([&](LogLevel level, const QString &payload, const QString &) {
            if (level == LogLevel::warning)
                logged.append(payload);
        });
        commonPrint().setAttached(true);

        QCoro::Task<void> write = container.notifier(profilesProvider).put(profile(2, "refused"));
        // The refused profile is shown before the write fails.
        QCOMPARE(labels(container.read(profilesProvider)), QStringList({"kept", "refused"}));
        const auto outcome = outcomeOf(std::move(write));
        commonPrint().setAttached(false);
        commonPrint().setSink({});

        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.errorText().contains(QStringLiteral("refused by the file")), qPrintable(outcome.errorText()));
        // The failure is logged once, as a warning that carries SQLite's message.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(QStringLiteral("refused by the file")), qPrintable(logged.first()));
        // After the failure the cell reads the table again and returns to the stored list, and the
        // stream holds a value, not an error.
        QTRY_COMPARE(labels(container.read(profilesProvider)), QStringList({"kept"}));
        QVERIFY(container.read(profilesStreamProvider).hasValue());
    }

    void dateIsKeptToTheStoredSecondSoTheCommitIsNoChange()
    {
        CellsFixture fixture;
        ProviderContainer container;
        answeredProfiles(container);
        int heard = 0;
        Subscription subscription = container.listen(profilesProvider, [&](const QList<Profile> &) { ++heard; });

        Profile downloaded = profile(1, "a");
        // 1700000000456 ms is shown as 1700000000 s, the second the table keeps. The read-back
        // list then equals the shown one, so the listener is not called a second time.
        downloaded.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000456);
        QCoro::Task<void> write = container.notifier(profilesProvider).put(downloaded);
        QCOMPARE(heard, 1);
        QCOMPARE(container.read(profilesProvider).first().lastUpdateDate,
                 std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1700000000)));
        QVERIFY(outcomeOf(std::move(write)).ok());
        QCOMPARE(heard, 1); // the list read back from the table equals the one shown

        // A reload that reads rows equal to the shown list must not call the listener either.
        container.notifier(profilesProvider).reloadFromTable();
        QVERIFY(outcomeOf(fixture.database().profilesDao().all()).ok());
        QTRY_VERIFY(!container.read(profilesStreamProvider).isLoading());
        QCOMPARE(heard, 1);
    }

    void setAndReorderShowsTheNewOrderAndRenumbers()
    {
        CellsFixture fixture;
        ProviderContainer container;
        QVERIFY(
            outcomeOf(
                container.notifier(profilesProvider).setAndReorder({profile(1, "a"), profile(2, "b"), profile(3, "c")}))
                .ok());
        const QList<Profile> current = container.read(profilesProvider);

        QCoro::Task<void> write =
            container.notifier(profilesProvider).setAndReorder({current[2], current[0], current[1]});
        QCOMPARE(profileIds(container.read(profilesProvider)), QList<qint64>({3, 1, 2}));
        QVERIFY(outcomeOf(std::move(write)).ok());
        QCOMPARE(profileIds(container.read(profilesProvider)), QList<qint64>({3, 1, 2}));
        QCOMPARE(orders(container.read(profilesProvider)), QList<std::optional<int>>({0, 1, 2}));

        // An empty list removes every profile, both from the cell and from the table.
        QVERIFY(outcomeOf(container.notifier(profilesProvider).setAndReorder({})).ok());
        QCOMPARE(container.read(profilesProvider).size(), 0);
        QCOMPARE(resultOf(fixture.database().profilesDao().all()).size(), 0);
    }

    void unreadableTableKeepsTheLastList()
    {
        CellsFixture fixture;
        ProviderContainer container;
        QVERIFY(outcomeOf(container.notifier(profilesProvider).setAndReorder({profile(1, "a")})).ok());
        // 'other' is a value the row mapping cannot read, so the next reload fails.
        RawFile::execute(fixture.path(), {QStringLiteral("UPDATE profiles SET overwrite_type = 'other'")});

        container.notifier(profilesProvider).reloadFromTable();
        // The stream reports the error, but the cell keeps the last list it had.
        QTRY_VERIFY(container.read(profilesStreamProvider).hasError());
        QCOMPARE(labels(container.read(profilesProvider)), QStringList({"a"}));
    }

    void scriptsFollowTheirTable()
    {
        CellsFixture fixture;
        ProviderContainer container;
        int heard = 0;
        Subscription subscription =
            container.listen(scriptsProvider, [&](const AsyncValue<QList<Script>> &) { ++heard; });
        // Before the first answer the cell holds no value at all, not an empty list.
        QCOMPARE(container.read(scriptsProvider).value(), std::optional<QList<Script>>());

        QCOMPARE(resultOf(container.future(scriptsProvider)).size(), 0);
        // Going from loading to an empty list counts as one change for the listener.
        QCOMPARE(heard, 1); // loading to an empty list is a change

        const QList<Script> scripts{Script{1, "one", QDateTime::fromSecsSinceEpoch(100)}};
        QVERIFY(outcomeOf(fixture.database().restore({}, scripts, {}, {})).ok());
        QCOMPARE(container.read(scriptsProvider).value(), std::optional<QList<Script>>(scripts));
        QCOMPARE(heard, 2);

        QVERIFY(outcomeOf(fixture.database().restore({}, scripts, {}, {})).ok()); // the same scripts again
        // Restoring identical scripts leaves the list equal, so the listener is not called again.
        QCOMPARE(heard, 2);
    }

    void addedRulesCellPerProfile()
    {
        CellsFixture fixture;
        ProviderContainer container;
        // Family members with equal arguments compare equal, and their names include the argument.
        QVERIFY(addedRuleStreamProvider(3) == addedRuleStreamProvider(3));
        QCOMPARE(addedRuleStreamProvider(3).toString(), QStringLiteral("addedRuleStreamProvider(3)"));
        QCOMPARE(addedRuleStreamProvider.toString(), QStringLiteral("addedRuleStreamProvider"));

        QCOMPARE(resultOf(container.future(addedRuleStreamProvider(3))).size(), 0);
        // The listener keeps the profile-3 cell watched while the restore writes the tables.
        Subscription keep = container.listen(addedRuleStreamProvider(3), [](const AsyncValue<QList<Rule>> &) {});
        QVERIFY(
            outcomeOf(fixture.database().restore({}, {}, {rule(1, "MATCH,DIRECT"), rule(2, "DOMAIN,x.example,REJECT")},
                                                 {link(std::nullopt, 1, std::nullopt), link(3, 2, RuleScene::added),
                                                  link(4, 1, RuleScene::disabled)}))
                .ok());
        // Profile 3 gets global rule 1 and rule 2, added for 3. The link of rule 1 disabled for
        // profile 4 does not concern 3. Profile 4 gets nothing: its only link disables rule 1.
        QCOMPARE(ids(*container.read(addedRuleStreamProvider(3)).value()), QList<qint64>({1, 2}));
        QCOMPARE(ids(resultOf(container.future(addedRuleStreamProvider(4)))), QList<qint64>());
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_database_cells, DatabaseCellsTest)
#include "tst_database_cells.moc"
