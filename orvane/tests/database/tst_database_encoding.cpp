/*
 * Checks how the database layer turns values into stored column text and back. Times are kept as
 * whole seconds; maps, sets and quotas are kept as compact JSON. It also covers how row classes
 * print and serialise, how update rows write only the slots they hold, and how profiles rows
 * written straight into the file are read. Those last tests put the schema in place through the
 * Database, write raw SQL with RawFile, and then read through the DAOs to see how decoding copes.
 */
#include "database/converters.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/raw_rows.h"
#include "database/row_mapping.h"
#include "database/scripts_dao.h"
#include "database/table_info_ext.h"
#include "database_test_support.h"
#include "support/record_printing.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QTest>

#include <algorithm>

using namespace database_test;

namespace {
// A profile row as another tool might have written it; `overrides` replaces columns by name.
QString rawProfileInsert(qint64 id, const QMap<QString, QString> &overrides = {})
{
    // Every profiles column starts with a default SQL literal. Text values carry their own quotes,
    // so overrides must carry them too, as in "'override'". The key for order is quoted because
    // order is an SQL keyword.
    QMap<QString, QString> values{{"id", QString::number(id)},    {"label", "'p'"},
                                  {"current_group_name", "NULL"}, {"url", "''"},
                                  {"last_update_date", "NULL"},   {"overwrite_type", "'standard'"},
                                  {"script_id", "NULL"},          {"auto_update_duration_millis", "0"},
                                  {"subscription_info", "NULL"},  {"auto_update", "1"},
                                  {"selected_map", "'{}'"},       {"unfold_set", "'[]'"},
                                  {"\"order\"", "NULL"}};
    // An override with a key already present replaces that default. A key that is not among the
    // defaults adds a further column to the insert.
    for (auto entry = overrides.cbegin(); entry != overrides.cend(); ++entry)
        values[entry.key()] = entry.value();
    // QMap keeps its keys sorted, so keys() and values() come out in the same order and each
    // column lines up with its value.
    return QStringLiteral("INSERT INTO profiles (%1) VALUES (%2)")
        .arg(values.keys().join(QStringLiteral(", ")), values.values().join(QStringLiteral(", ")));
}

// A database on a file that already holds the schema, for rows written from outside.
void createSchema(DatabaseFixture &fixture)
{
    // Reading the scripts is the first statement, which makes the database create its file and
    // schema before any raw insert is made.
    QVERIFY(outcomeOf(fixture.database().scriptsDao().all()).ok());
}
} // namespace

class DatabaseEncodingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timesAreWholeSeconds_data()
    {
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<qint64>("seconds");
        // With 999 ms past a whole second, 1700000000999 ms is stored as 1700000000 s, and the
        // fraction is lost.
        QTest::newRow("fraction dropped") << qint64(1700000000999) << qint64(1700000000);
        QTest::newRow("whole second") << qint64(1700000000000) << qint64(1700000000);
        // -1500 ms becomes -1 s and not -2, so stored times are truncated toward zero rather than
        // floored.
        QTest::newRow("before the epoch, toward zero") << qint64(-1500) << qint64(-1);
    }

    // For each row the time goes to seconds, then back to seconds × 1000 ms in local time.
    // truncated() must equal that round trip, so comparing a time with its stored copy only holds
    // once it has been truncated.
    void timesAreWholeSeconds()
    {
        QFETCH(qint64, millis);
        QFETCH(qint64, seconds);
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(millis);
        QCOMPARE(StoredTime::toSql(time), seconds);
        QCOMPARE(StoredTime::fromSql(seconds).toMSecsSinceEpoch(), seconds * 1000);
        QCOMPARE(StoredTime::fromSql(seconds).timeSpec(), Qt::LocalTime);
        QCOMPARE(StoredTime::truncated(time), StoredTime::fromSql(seconds));
    }

    void jsonColumnsAreCompact()
    {
        // The output has no spaces, escapes the inner quotes and orders the keys, which puts "x"
        // before "组".
        QCOMPARE(StringMapConverter::toSql({{QStringLiteral("组"), QStringLiteral("a \"b\"")}, {"x", ""}}),
                 QString::fromUtf8("{\"x\":\"\",\"组\":\"a \\\"b\\\"\"}"));
        // A set is written in sorted order: b, a comes out as ["a","b"].
        QCOMPARE(StringSetConverter::toSql({QStringLiteral("b"), QStringLiteral("a")}),
                 QStringLiteral("[\"a\",\"b\"]"));
        // The members are written as upload, download, total, expire, taking the aggregate's
        // values in that order.
        QCOMPARE(SubscriptionInfoConverter::toSql(SubscriptionInfo{1, 2, 3, 4}),
                 std::optional<QString>("{\"upload\":1,\"download\":2,\"total\":3,\"expire\":4}"));
        // An absent quota yields an empty optional rather than any JSON text.
        QCOMPARE(SubscriptionInfoConverter::toSql(std::nullopt), std::optional<QString>());
    }

    void storedJsonIsRead_data()
    {
        QTest::addColumn<QString>("converter");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // the value written again, or the start of the error
        QTest::newRow("map") << "map"
                             << "{\"b\":\"2\",\"a\":\"1\"}"
                             << "{\"a\":\"1\",\"b\":\"2\"}";
        // Map values must be JSON strings, so a number fails the read.
        QTest::newRow("map of a number") << "map"
                                         << "{\"a\":1}"
                                         << "error";
        QTest::newRow("map that is a list") << "map"
                                            << "[\"a\"]"
                                            << "error";
        QTest::newRow("map that is no JSON") << "map"
                                             << "{a"
                                             << "error";
        // Repeats collapse when read, so only two of the three entries are written again.
        QTest::newRow("set with repeats") << "set"
                                          << "[\"a\",\"b\",\"a\"]"
                                          << "[\"a\",\"b\"]";
        QTest::newRow("set of a number") << "set"
                                         << "[\"a\",1]"
                                         << "error";
        QTest::newRow("set that is an object") << "set"
                                               << "{}"
                                               << "error";
        // Missing quota members read as 0.
        QTest::newRow("quota without members") << "quota"
                                               << "{}"
                                               << "{\"upload\":0,\"download\":0,\"total\":0,\"expire\":0}";
        // 10.9 becomes 10 and null becomes 0, and writing the quota again restores the fixed
        // member order.
        QTest::newRow("quota with fraction and null") << "quota"
                                                      << "{\"total\":10.9,\"expire\":null,\"upload\":3}"
                                                      << "{\"upload\":3,\"download\":0,\"total\":10,\"expire\":0}";
        // Numeric text is still text, and text where a number belongs fails.
        QTest::newRow("quota with text") << "quota"
                                         << "{\"total\":\"10\"}"
                                         << "error";
    }

    // Each stored value is decoded and then encoded again. A DatabaseError from either step
    // becomes the word "error", so a single column covers both outcomes.
    void storedJsonIsRead()
    {
        QFETCH(QString, converter);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QString written;
        try {
            if (converter == "map")
                written = StringMapConverter::toSql(StringMapConverter::fromSql(stored));
            else if (converter == "set")
                written = StringSetConverter::toSql(StringSetConverter::fromSql(stored));
            else
                written = *SubscriptionInfoConverter::toSql(SubscriptionInfoConverter::fromSql(stored));
        } catch (const DatabaseError &) {
            written = QStringLiteral("error");
        }
        QCOMPARE(written, expected);
    }

    // Row classes print as "Type(field: value, ...)". RawScript JSON stores the time as
    // milliseconds since the epoch, and fromJson must rebuild an equal script. An absent order
    // becomes JSON null.
    void rowClassesPrintAndSerialise()
    {
        QCOMPARE((RawRule{1, QStringLiteral("MATCH,DIRECT")}).toString(),
                 QStringLiteral("RawRule(id: 1, value: MATCH,DIRECT)"));
        const RawScript script{7, QStringLiteral("s"), QDateTime::fromMSecsSinceEpoch(1700000000000)};
        QCOMPARE(QString::fromStdString(script.toJson().dump()),
                 QStringLiteral("{\"id\":7,\"label\":\"s\",\"lastUpdateTime\":1700000000000}"));
        QCOMPARE(RawScript::fromJson(script.toJson()), script);
        const RawProfileRuleLink link{QStringLiteral("1_2_added"), 1, 2, RuleScene::added, std::nullopt};
        QCOMPARE(
            QString::fromStdString(link.toJson().dump()),
            QStringLiteral("{\"id\":\"1_2_added\",\"profileId\":1,\"ruleId\":2,\"scene\":\"added\",\"order\":null}"));
    }

    void rowUpdatesWriteOnlyTheirPresentSlots()
    {
        // insert() fills only the id and rule id slots. profileId, order and rowid stay absent.
        ProfileRuleLinksCompanion row = ProfileRuleLinksCompanion::insert(QStringLiteral("3"), 3);
        // Setting the slot to an explicit null makes it present, so scene is written as NULL
        // instead of being left out.
        row.scene = Slot<std::optional<RuleScene>>(std::nullopt);
        QStringList columns;
        // Each column is rendered as "name=value", with SQL NULL shown as the text NULL.
        for (const ColumnValue &column : row.columns())
            columns.append(column.column + QLatin1Char('=') +
                           (column.value.isNull() ? "NULL" : column.value.toString()));
        QCOMPARE(columns, QStringList({"id=3", "rule_id=3", "scene=NULL"}));
        // toString tells an absent slot from a present null one.
        QCOMPARE(row.toString(), QStringLiteral("ProfileRuleLinksCompanion(id: 3, profileId: absent, ruleId: 3, "
                                                "scene: null, order: absent, rowid: absent)"));
    }

    void profileRoundTripsThroughItsRow()
    {
        Profile profile = database_test::profile(5, QStringLiteral("p"), 2);
        // Whole seconds survive storage unchanged, so the profile read back can compare equal to
        // this one.
        profile.lastUpdateDate = QDateTime::fromSecsSinceEpoch(1700000000);
        profile.subscriptionInfo = SubscriptionInfo{0, 1, 2, 3};
        profile.unfoldSet = {QStringLiteral("a")};
        DatabaseFixture fixture;
        // The profile goes in through the generic put of its companion row and must come back
        // field for field through the DAO.
        QVERIFY(outcomeOf(TableInfoExt::put(fixture.database(), ProfilesCompanionExt::toCompanion(profile))).ok());
        QCOMPARE(resultOf(fixture.database().profilesDao().all()), QList<Profile>({profile}));
        // The order argument wins over the profile's own.
        const ColumnValues columns = ProfilesCompanionExt::toCompanion(profile, 0).columns();
        // The order column is looked up by its bare name, without SQL quoting.
        const auto order = std::find_if(columns.cbegin(), columns.cend(), [](const ColumnValue &value) {
            return value.column == QLatin1String("order");
        });
        QVERIFY(order != columns.cend());
        QCOMPARE(order->value, QVariant::fromValue<qlonglong>(0));
    }

    // The CHECK on auto_update rejects 2. Once the check is bypassed, the reader maps 2 to true
    // and 0 to false.
    void autoUpdateFromAnotherTool()
    {
        DatabaseFixture fixture;
        createSchema(fixture);
        // A failing raw statement surfaces as std::runtime_error, which is what proves the
        // constraint exists.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 RawFile::execute(fixture.path(), {rawProfileInsert(1, {{"auto_update", "2"}})}));
        RawFile::execute(fixture.path(), {QStringLiteral("PRAGMA ignore_check_constraints = ON"),
                                          rawProfileInsert(1, {{"auto_update", "2"}})});
        RawFile::execute(fixture.path(), {rawProfileInsert(2, {{"auto_update", "0"}})});
        const QList<Profile> profiles = resultOf(fixture.database().profilesDao().all());
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[0].autoUpdate, true);
        QCOMPARE(profiles[1].autoUpdate, false);
    }

    void undecodableRowFailsItsQueryOnly_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        QTest::newRow("unknown overwrite type") << "overwrite_type"
                                                << "'override'";
        QTest::newRow("selected map not an object") << "selected_map"
                                                    << "'[1]'";
        QTest::newRow("unfold set not JSON") << "unfold_set"
                                             << "'nope'";
        QTest::newRow("text in an integer column") << "auto_update_duration_millis"
                                                   << "'soon'";
    }

    // One row with an undecodable column fails the whole profiles read, and the error names that
    // column. The database must keep serving other statements, and the bad row must stay in the
    // file.
    void undecodableRowFailsItsQueryOnly()
    {
        QFETCH(QString, column);
        QFETCH(QString, stored);
        DatabaseFixture fixture;
        createSchema(fixture);
        // Row 1 is valid and row 2 carries the bad value, so the failure cannot come from an empty
        // table.
        RawFile::execute(fixture.path(), {rawProfileInsert(1), rawProfileInsert(2, {{column, stored}})});

        const auto read = outcomeOf(fixture.database().profilesDao().all());
        QVERIFY(!read.ok());
        // On failure, QVERIFY2 prints the full error text.
        QVERIFY2(read.errorText().contains(column), qPrintable(read.errorText()));
        // Everything else stays usable.
        const Script script{1, QStringLiteral("s"), QDateTime::fromSecsSinceEpoch(5)};
        Batch batch;
        // setAllWithBatch only queues statements into the batch. Nothing runs until write().
        ScriptsDao::setAllWithBatch(batch, {script});
        QVERIFY(outcomeOf(fixture.database().write(batch)).ok());
        QCOMPARE(resultOf(fixture.database().scriptsDao().all()), QList<Script>({script}));
        // Both profiles rows are still in the file: a failed decode deletes nothing.
        QCOMPARE(RawFile::rows(fixture.path(), QStringLiteral("SELECT COUNT(*) FROM profiles")).first().first().toInt(),
                 2);
    }
};

// The moc include that follows provides the meta-object code for the Q_OBJECT class defined in
// this .cpp file.
ORVANE_QTEST_GUILESS_MAIN(tst_database_encoding, DatabaseEncodingTest)
#include "tst_database_encoding.moc"
