#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/row_mapping.h"
#include "database/schema.h"
#include "database/scripts_dao.h"
#include "database/table_info_ext.h"
#include "database/tables.h"
#include "database_test_support.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <tuple>

using namespace database_test;

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which is what the comparisons then see.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entities of our own schema, without SQLite's automatic indexes.
QStringList ownEntities(const QString &path)
{
    QStringList names = RawFile::schemaEntities(path);
    // SQLite names its internal entities with the sqlite_ prefix, so this removes them.
    names.removeIf([](const QString &name) { return name.startsWith(QLatin1String("sqlite_")); });
    return names;
}

// "name TYPE notnull pk" per column, from SQLite's own description of the table.
QStringList columnsOf(const QString &path, const QString &table)
{
    QStringList columns;
    for (const QVariantList &row : RawFile::rows(path, QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        columns.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(row[1].toString(), row[2].toString(), row[3].toString(), row[5].toString()));
    return columns;
}

// Reading profiles serves as the first statement, which opens the file and creates the schema.
QCoro::Task<QList<Profile>> readProfiles(Database &database)
{
    return database.profilesDao().all();
}
} // namespace

class DatabaseSchemaTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFileGetsTheSchemaAndVersionOne()
    {
        DatabaseFixture fixture;
        QVERIFY(!QFile::exists(fixture.path())); // opening waits for the first statement

        // This first read on the new file creates the schema and yields an empty list.
        QCOMPARE(resultOf(readProfiles(fixture.database())).size(), 0);

        QCOMPARE(RawFile::userVersion(fixture.path()), qint64(1));
        QCOMPARE(ownEntities(fixture.path()),
                 QStringList({"profiles", "scripts", "rules", "profile_rule_mapping", "idx_profile_scene_order"}));
        // The index is compared as SQLite stored its SQL text, so the quoting of order matters.
        const auto indexSql = RawFile::rows(
            fixture.path(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'idx_profile_scene_order'"));
        QCOMPARE(indexSql.first().first().toString(),
                 QStringLiteral("CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, "
                                "\"order\")"));
    }

    // One row per table, listing its columns in declared order as "name TYPE notnull pk". In the
    // links table profile_id and scene are nullable and order is TEXT.
    void tablesAreDeclaredAsStored_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("profiles") << "profiles"
                                  << QStringList{"id INTEGER 1 1",
                                                 "label TEXT 1 0",
                                                 "current_group_name TEXT 0 0",
                                                 "url TEXT 1 0",
                                                 "last_update_date INTEGER 0 0",
                                                 "overwrite_type TEXT 1 0",
                                                 "script_id INTEGER 0 0",
                                                 "auto_update_duration_millis INTEGER 1 0",
                                                 "subscription_info TEXT 0 0",
                                                 "auto_update INTEGER 1 0",
                                                 "selected_map TEXT 1 0",
                                                 "unfold_set TEXT 1 0",
                                                 "order INTEGER 0 0"};
        QTest::newRow("scripts") << "scripts"
                                 << QStringList{"id INTEGER 1 1", "label TEXT 1 0", "last_update_time INTEGER 1 0"};
        QTest::newRow("rules") << "rules" << QStringList{"id INTEGER 1 1", "value TEXT 1 0"};
        QTest::newRow("links") << "profile_rule_mapping"
                               << QStringList{"id TEXT 1 1", "profile_id INTEGER 0 0", "rule_id INTEGER 1 0",
                                              "scene TEXT 0 0", "order TEXT 0 0"};
    }

    void tablesAreDeclaredAsStored()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        DatabaseFixture fixture;
        resultOf(readProfiles(fixture.database()));
        QCOMPARE(columnsOf(fixture.path(), table), columns);
    }

    // Every field of Profile has one column of `profiles`, and the stored table has exactly the columns that hold
    // them: a field added to the record without its column (or a column without its field) fails here.
    void profileFieldsAreTheStoredColumns()
    {
        QStringList fields;
        // A fold expression over the tuple from recordFields() appends each field's name.
        std::apply([&](const auto &...field) { (fields.append(QString::fromLatin1(field.name)), ...); },
                   Profile::recordFields());
        QStringList heldFields;
        QStringList columns;
        // Each column entry names the Profile field it holds and carries the column's own info.
        for (const RecordColumn<Profile> &column : ProfilesTable::columns()) {
            heldFields.append(QString::fromLatin1(column.field));
            columns.append(column.info.name);
        }
        // Both lists are sorted before comparing, because record order and column order can
        // differ.
        std::sort(fields.begin(), fields.end());
        std::sort(heldFields.begin(), heldFields.end());
        QCOMPARE(heldFields, fields);

        DatabaseFixture fixture;
        resultOf(readProfiles(fixture.database()));
        QStringList stored;
        for (const QVariantList &row : RawFile::rows(fixture.path(), QStringLiteral("PRAGMA table_info(profiles)")))
            stored.append(row[1].toString());
        // This comparison is not sorted, so ProfilesTable::columns() must list columns in the same
        // order as the stored table.
        QCOMPARE(stored, columns);
    }

    void referencesAreDeclaredButNotEnforced()
    {
        DatabaseFixture fixture;
        resultOf(readProfiles(fixture.database()));
        const auto references =
            RawFile::rows(fixture.path(), QStringLiteral("PRAGMA foreign_key_list(profile_rule_mapping)"));
        QStringList declared;
        for (const QVariantList &row : references)
            declared.append(QStringLiteral("%1.%2 -> %3.%4 %5")
                                .arg(QStringLiteral("profile_rule_mapping"), row[3].toString(), row[2].toString(),
                                     row[4].toString(), row[6].toString()));
        declared.sort();
        QCOMPARE(declared, QStringList({"profile_rule_mapping.profile_id -> profiles.id CASCADE",
                                        "profile_rule_mapping.rule_id -> rules.id CASCADE"}));
        const auto check = RawFile::rows(fixture.path(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = "
                                                                        "'profiles'"));
        // The stored CREATE TABLE text must carry the auto_update check that the raw-row tests
        // bump into.
        QVERIFY(check.first().first().toString().contains(QStringLiteral("CHECK (\"auto_update\" IN (0, 1))")));

        // A link may name a profile and a rule that do not exist, and removing profiles leaves links alone.
        Database &database = fixture.database();
        // Link ids take the form profileId_ruleId_scene. The second link names profile 99 and rule
        // 77, neither of which exists, yet the restore succeeds.
        QVERIFY(outcomeOf(database.restore({profile(1, "a")}, {}, {rule(5, "DOMAIN,a.example,DIRECT")},
                                           {link(1, 5, RuleScene::added), link(99, 77, RuleScene::disabled)}))
                    .ok());
        // Removing every profile leaves both links in place despite the declared CASCADE.
        QVERIFY(outcomeOf(database.profilesDao().setAll({})).ok());
        QCOMPARE(RawFile::rows(fixture.path(), QStringLiteral("SELECT id FROM profile_rule_mapping ORDER BY id")),
                 QList<QVariantList>({{QStringLiteral("1_5_added")}, {QStringLiteral("99_77_disabled")}}));
    }

    void secondOpenChangesNothing()
    {
        DatabaseFixture fixture;
        QVERIFY(
            outcomeOf(TableInfoExt::put(fixture.database(), ProfilesCompanionExt::toCompanion(profile(1, "a")))).ok());
        // The first reopen ends the session that wrote the row, so the snapshot is taken from a
        // settled file.
        fixture.reopen();
        const QByteArray before = fileBytes(fixture.path());

        // A fresh Database opens the existing version-1 file and reads the row.
        QCOMPARE(labels(resultOf(readProfiles(fixture.database()))), QStringList({"a"}));
        fixture.reopen();
        // Opening and reading an existing version-1 file must write nothing at all.
        QCOMPARE(fileBytes(fixture.path()), before);
        QCOMPARE(RawFile::userVersion(fixture.path()), qint64(1));
    }

    void unknownVersionFailsAndLeavesTheFile()
    {
        DatabaseFixture fixture;
        // Version 2 and an extra table are written before any statement, so opening meets a
        // version it does not handle.
        RawFile::execute(fixture.path(),
                         {QStringLiteral("CREATE TABLE newer (x INTEGER)"), QStringLiteral("PRAGMA user_version = 2")});
        const QByteArray before = fileBytes(fixture.path());

        const auto read = outcomeOf(readProfiles(fixture.database()));
        QVERIFY(!read.ok());
        // The error names both the version and the file path.
        QVERIFY2(read.errorText().contains(QStringLiteral("schema version 2")), qPrintable(read.errorText()));
        QVERIFY2(read.errorText().contains(fixture.path()), qPrintable(read.errorText()));
        // Every later statement fails the same way, writes included.
        const auto write = outcomeOf(fixture.database().profilesDao().setAll({profile(1, "a")}));
        QVERIFY2(write.errorText().contains(QStringLiteral("schema version 2")), qPrintable(write.errorText()));

        // After the failure the file keeps its bytes, its version and its own table.
        fixture.reopen();
        QCOMPARE(fileBytes(fixture.path()), before);
        QCOMPARE(RawFile::userVersion(fixture.path()), qint64(2));
        QCOMPARE(ownEntities(fixture.path()), QStringList({"newer"}));
    }

    void versionZeroWithTheSchemaAlreadyThereFails()
    {
        DatabaseFixture fixture;
        // The schema's own statements are run by hand but user_version is left at 0, so opening
        // tries to create entities that already exist.
        QStringList statements = DatabaseSchema::allSchemaEntities();
        statements.append(QStringLiteral("INSERT INTO rules (id, value) VALUES (1, 'MATCH,DIRECT')"));
        RawFile::execute(fixture.path(), statements);

        const auto read = outcomeOf(readProfiles(fixture.database()));
        QVERIFY(!read.ok());
        // The error names the index, and the version and the existing rule row stay untouched.
        QVERIFY2(read.errorText().contains(QStringLiteral("idx_profile_scene_order")), qPrintable(read.errorText()));
        fixture.reopen();
        QCOMPARE(RawFile::userVersion(fixture.path()), qint64(0));
        QCOMPARE(RawFile::rows(fixture.path(), QStringLiteral("SELECT value FROM rules")),
                 QList<QVariantList>({{QStringLiteral("MATCH,DIRECT")}}));
    }

    void damagedFileFailsClearlyAndKeepsEverything_data()
    {
        QTest::addColumn<QByteArray>("damage");
        // Repeating the text 200 times makes the file large enough to be more than a stub.
        QTest::newRow("not a database") << QByteArray("profiles: this is no SQLite file\n").repeated(200);
        // "first-page" is a marker. The test replaces it with the head of a real database.
        QTest::newRow("cut after the first page") << QByteArray("first-page");
    }

    void damagedFileFailsClearlyAndKeepsEverything()
    {
        QFETCH(QByteArray, damage);
        DatabaseFixture fixture;
        QByteArray content = damage;
        if (damage == "first-page") {
            // A real database with data, cut to its first page: the tables' own pages are gone.
            Database &database = fixture.database();
            QVERIFY(outcomeOf(database.restore({profile(1, "a"), profile(2, "b")},
                                               {Script{7, "s", QDateTime::currentDateTime()}},
                                               {rule(1, "MATCH,DIRECT")}, {link(std::nullopt, 1, std::nullopt)}))
                        .ok());
            fixture.reopen();
            // The first 4096 bytes are kept as the first page, which drops the pages that hold the
            // table data.
            content = fileBytes(fixture.path()).left(4096);
        }
        // The file is removed and written anew so that it holds exactly the damaged content.
        QFile::remove(fixture.path());
        QFile file(fixture.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // A file in another folder checks that failing to open touches nothing outside the
        // database file.
        TempFolder neighbours;
        const QString profileFile = neighbours.write(QStringLiteral("profiles/1.yaml"), "proxies: []\n");

        const auto read = outcomeOf(readProfiles(fixture.database()));
        QVERIFY(!read.ok());
        // The two kinds of damage produce different SQLite messages, so either wording is
        // accepted.
        QVERIFY2(read.errorText().contains(fixture.path()) || read.errorText().contains(QStringLiteral("malformed")),
                 qPrintable(read.errorText()));
        QVERIFY2(read.errorText().contains(QStringLiteral("not a database")) ||
                     read.errorText().contains(QStringLiteral("malformed")),
                 qPrintable(read.errorText()));
        // Writes fail too, and none of them may repair or replace the file.
        const auto write =
            outcomeOf(TableInfoExt::put(fixture.database(), ProfilesCompanionExt::toCompanion(profile(3, "c"))));
        QVERIFY(!write.ok());

        fixture.reopen();
        QCOMPARE(fileBytes(fixture.path()), content);
        QCOMPARE(neighbours.read(QStringLiteral("profiles/1.yaml")), QByteArray("proxies: []\n"));
        QVERIFY(QFile::exists(profileFile));
    }

    // Opening does not create a missing folder: the read fails with a clear message and no file
    // appears.
    void missingFolderFailsToOpen()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("missing/database.sqlite"));
        Database database([path] { return path; });
        const auto read = outcomeOf(database.scriptsDao().all());
        QVERIFY(!read.ok());
        QVERIFY2(read.errorText().contains(QStringLiteral("Cannot open the database")), qPrintable(read.errorText()));
        QVERIFY(!QFile::exists(path));
    }

    void pathThatCannotBeFormedFailsEveryStatement()
    {
        // The path provider throws, and its message must reach each statement's error.
        Database database([]() -> QString { throw std::runtime_error("no application-support directory"); });
        const auto read = outcomeOf(database.profilesDao().all());
        QVERIFY2(read.errorText().contains(QStringLiteral("no application-support directory")),
                 qPrintable(read.errorText()));
    }

    void closedDatabaseFailsLaterStatements()
    {
        DatabaseFixture fixture;
        Database &database = fixture.database();
        // This read is issued before close() and must still be answered. Anything issued
        // afterwards fails with an error naming the close.
        auto before = database.profilesDao().all(); // issued before the close: still answered
        database.close();
        QVERIFY(outcomeOf(std::move(before)).ok());
        const auto after = outcomeOf(database.profilesDao().all());
        QVERIFY2(after.errorText().contains(QStringLiteral("closed")), qPrintable(after.errorText()));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_database_schema, DatabaseSchemaTest)
#include "tst_database_schema.moc"
