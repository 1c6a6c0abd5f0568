// The migration of stored data of older layouts, with its write-back into a real database and preferences file.

#include "app/migration.h"
#include "app/stored_settings.h"
#include "common/preferences.h"
#include "common/secret_store_memory.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/scripts_dao.h"
#include "database_test_support.h"
#include "models/kelvo_config.h"
#include "support/task_outcome.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace database_test;

namespace {

const QString prefsName = QStringLiteral("shared_preferences.json");

// Builds the preferences file text. Each value is stored as its own JSON text inside a string
// field, not as a nested object. The version key is written only when `version` is above 0, so 0
// gives a file with no version at all, like the oldest layout. The legacy patch key is written
// only when `kelvo` is given.
QByteArray storedDocument(const std::optional<Json> &config, int version, const std::optional<Json> &kelvo = {})
{
    Json file = Json::object();
    if (config)
        file["orvane::config"] = config->dump();
    if (version > 0)
        file["orvane::version"] = version;
    if (kelvo)
        file["orvane::kelvo_config"] = kelvo->dump();
    return QByteArray::fromStdString(file.dump());
}

Json profileEntry(const char *id, const char *label)
{
    return Json{{"id", id}, {"label", label}, {"url", "http://127.0.0.1/sub"}, {"autoUpdateDuration", 86400000000LL}};
}

// A document of the oldest layout touching every conversion step.
Json legacyDocument()
{
    // p1 uses a script overwrite that points at script "s1". It disables "r1", a global rule, and
    // "a2", which only p2 further down the list adds, so the first test expects one disabled link
    // for p1, not two.
    Json p1 = profileEntry("p1", "First");
    p1["overwrite"] = {{"type", "script"},
                       {"standardOverwrite",
                        {{"addedRules", Json::array({{{"id", "a1"}, {"value", "DOMAIN,a.test,DIRECT"}}})},
                         {"disabledRuleIds", Json::array({"r1", "a2"})}}},
                       {"scriptOverwrite", {{"scriptId", "s1"}}}};
    // p2 keeps a standard overwrite whose added rule "a2" is the id that p1 already disabled.
    Json p2 = profileEntry("p2", "Second");
    p2["overwrite"] = {
        {"type", "standard"},
        {"standardOverwrite", {{"addedRules", Json::array({{{"id", "a2"}, {"value", "DOMAIN,b.test,REJECT"}}})}}}};
    // A profile without "id". The first test expects only "First" and "Second" in the database, so
    // this entry is skipped.
    Json noId = profileEntry("x", "Skipped");
    noId.erase("id");
    // Script "s2" has no "content" and is expected to be dropped. Rule "s1" shares its id text
    // with script "s1", and the first test checks that both end up with one new id.
    // "currentProfileId" is the old text id "p1".
    return Json{{"isAccessControl", true},
                {"accessControl", Json::object()},
                {"vpnProps", {{"enable", true}}},
                {"appSetting", {{"locale", "en"}, {"recoveryStrategy", "override"}}},
                {"proxiesStyle", {{"type", "list"}}},
                {"scripts", Json::array({{{"id", "s1"}, {"label", "Mine"}, {"content", "function main(c){return c}"}},
                                         {{"id", "s2"}, {"label", "No body"}}})},
                {"rules", Json::array({{{"id", "r1"}, {"value", "DOMAIN,r.test,DIRECT"}},
                                       {{"id", "s1"}, {"value", "DOMAIN,s.test,DIRECT"}}})},
                {"profiles", Json::array({p1, p2, noId})},
                {"currentProfileId", "p1"}};
}

// The default KelvoConfig with a changed mixed port and a DNS-over-HTTPS proxy nameserver list.
// The first test expects the port to be kept and that list to be replaced by the defaults.
Json legacyPatch()
{
    Json patch = KelvoConfig().toJson();
    patch["mixed-port"] = 7899;
    patch["dns"]["proxy-server-nameserver"] = Json::array({"https://doh.pub/dns-query"});
    return patch;
}

// One start: the preferences opened afresh from the file, the migration and its write-back.
struct Start
{
    // Opens the preferences from the file in `home` with an in-memory secret store. `database` and
    // `home` are held by reference, so both must outlive the Start.
    explicit Start(TempFolder &home, Database &database)
        : store(home.filePath(prefsName), std::make_shared<MemorySecretStore>()), database(database), home(home)
    {
    }

    // Without a sync of its own, the real write-back into the store and database is used. Tests
    // pass their own sync to stand for a failure or a kill. The config map is read from the store
    // first and then handed to the migration, and `outcomeOf` captures either the Config or the
    // error text.
    TaskOutcome<Config> run(Migration::Sync sync = {})
    {
        if (!sync)
            sync = [this](MigrationData data) { return syncMigrationData(store, database, std::move(data)); };
        // The home path is where the migration finds and writes the "profiles" and "scripts"
        // files.
        Migration migration(store, home.path());
        std::optional<Json> map = QCoro::waitFor(store.getConfigMap());
        return outcomeOf(migration.migrationIfNeeded(std::move(map), std::move(sync)));
    }

    // Declared first, so it is built before the references are bound, matching the order of the
    // initializer list.
    Preferences store;
    Database &database;
    TempFolder &home;
};

// Compact JSON text of `value`, so data rows can carry server lists as bytes; an empty byte array
// then marks the key as absent.
QByteArray text(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// Parses the preferences file as it is on disk, so tests check what was written back and not only
// the returned Config.
Json fileOf(TempFolder &home)
{
    return Json::parse(home.read(prefsName).toStdString());
}

// Sorted names of the files and directories directly under `path`, not recursive. It is used to
// show that no other file or directory was created.
QStringList filesUnder(const QString &path)
{
    QStringList names;
    for (const QFileInfo &info : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        names << info.fileName();
    names.sort();
    return names;
}

} // namespace

// Each test builds its own TempFolder and DatabaseFixture, so no state carries over between tests.
class MigrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oldestLayoutMovesIntoTheDatabaseAndTheCurrentDocument()
    {
        TempFolder home;
        DatabaseFixture db;
        // Version 0 writes no version key, so the file looks like the oldest layout, with the
        // legacy patch beside it.
        home.write(prefsName, storedDocument(legacyDocument(), 0, legacyPatch()));
        // Only p1 has a profile file; p2 has none.
        home.write(QStringLiteral("profiles/p1.yaml"), "proxies: []\n");
        Start start(home, db.database());

        const TaskOutcome<Config> outcome = start.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const Config &config = *outcome.value;

        // Profiles come back in document order, and the entry without an id is absent.
        const QList<Profile> profiles = resultOf(db.database().profilesDao().all());
        QCOMPARE(labels(profiles), QStringList({"First", "Second"}));
        const qint64 p1 = profiles[0].id;
        const qint64 p2 = profiles[1].id;
        const QList<Script> scripts = resultOf(db.database().scriptsDao().all());
        // "s2" has no body and is not carried over.
        QCOMPARE(scripts.size(), 1);
        QCOMPARE(scripts[0].label, QStringLiteral("Mine"));
        // One old id text used by a script and a rule gives one new id.
        const QList<QVariantList> rules = RawFile::rows(db.path(), QStringLiteral("SELECT id FROM rules"));
        // Four rules: the global "r1" and "s1", plus the added "a1" and "a2".
        QCOMPARE(rules.size(), 4);
        QVERIFY(rules.contains(QVariantList{scripts[0].id}));
        QCOMPARE(profiles[0].scriptId, std::optional<qint64>(scripts[0].id));
        QCOMPARE(profiles[0].overwriteType, OverwriteType::script);
        QCOMPARE(config.currentProfileId, std::optional<qint64>(p1));

        // Links in insertion order. A null profile_id, meaning a global link, is read as 0 so it
        // can be compared.
        const QList<QVariantList> links = RawFile::rows(
            db.path(), QStringLiteral("SELECT profile_id, scene FROM profile_rule_mapping ORDER BY rowid"));
        QList<QPair<qint64, QString>> seen;
        for (const QVariantList &row : links)
            seen.append({row[0].isNull() ? 0 : row[0].toLongLong(), row[1].toString()});
        // Global links for both rules, the added rules, and the one disabled rule already seen ("a2" comes later).
        const QList<QPair<qint64, QString>> expected{{0, ""}, {0, ""}, {p1, "added"}, {p1, "disabled"}, {p2, "added"}};
        QCOMPARE(seen, expected);

        // The files: the script body under its new id, the profile copied, the missing one left empty at its old name.
        QCOMPARE(home.read(QStringLiteral("scripts/%1.js").arg(scripts[0].id)),
                 QByteArray("function main(c){return c}"));
        // p1's file is copied under its new numeric id, while the old file stays in place.
        QCOMPARE(home.read(QStringLiteral("profiles/%1.yaml").arg(p1)), QByteArray("proxies: []\n"));
        QVERIFY(QFile::exists(home.filePath("profiles/p1.yaml")));
        QVERIFY(QFile::exists(home.filePath("profiles/p2.yaml")));
        // p2 had no file, so none is created under its new id.
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("profiles/%1.yaml").arg(p2))));

        // The settings: renamed sections, the legacy patch with its DNS repaired, the legacy entries gone.
        QCOMPARE(config.appSettingProps.locale, std::optional<QString>("en"));
        // The mixed port comes from the legacy patch, while its DNS-over-HTTPS list gave way to
        // the defaults.
        QCOMPARE(config.patchKelvoConfig.mixedPort, 7899);
        QCOMPARE(config.patchKelvoConfig.dns.proxyServerNameserver, Dns().proxyServerNameserver);
        // The old top-level "isAccessControl" ends up as vpnProps.accessControlProps.enable.
        QCOMPARE(config.vpnProps.accessControlProps.enable, true);
        const Json file = fileOf(home);
        // A successful run writes version 3 and removes both the legacy patch key and the
        // migration source key.
        QCOMPARE(file["orvane::version"].get<int>(), 3);
        QVERIFY(!file.contains("orvane::kelvo_config"));
        QVERIFY(!file.contains("orvane::migration_source"));
        const Json stored = Json::parse(file["orvane::config"].get<std::string>());
        // Profiles now live in the database, so the stored document drops them and keeps the
        // current id as a number.
        QVERIFY(!stored.contains("profiles"));
        QCOMPARE(stored["currentProfileId"].get<qint64>(), p1);
    }

    // Each row is a document the migration cannot read. The last row is a version 3 document that
    // is unreadable and is not of the oldest layout either, so nothing is converted.
    void damagedOldDataShowsTheMessageAndIsLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("document");
        Json numericRuleId = legacyDocument();
        numericRuleId["rules"][0]["id"] = 5;
        QTest::newRow("rule id is a number") << storedDocument(numericRuleId, 0, legacyPatch());
        Json profilesObject = legacyDocument();
        profilesObject["profiles"] = Json::object();
        QTest::newRow("profiles is not a list") << storedDocument(profilesObject, 0);
        Json badProfile = legacyDocument();
        badProfile["profiles"][1]["autoUpdate"] = "yes";
        QTest::newRow("profile field of the wrong type") << storedDocument(badProfile, 0);
        Json badDns = Config().toJson();
        badDns["patchKelvoConfig"]["dns"]["proxy-server-nameserver"] = "1.1.1.1";
        QTest::newRow("version 2, DNS list not a list") << storedDocument(badDns, 2);
        Json unreadable = Config().toJson();
        unreadable["networkProps"]["systemProxy"] = "yes";
        QTest::newRow("version 3 unreadable, not the oldest layout") << storedDocument(unreadable, 3);
    }

    // A failure must come before any write: the file stays byte for byte, no file or directory
    // appears besides the existing ones, and the database stays empty.
    void damagedOldDataShowsTheMessageAndIsLeftUntouched()
    {
        QFETCH(QByteArray, document);
        TempFolder home;
        DatabaseFixture db;
        home.write(prefsName, document);
        home.write(QStringLiteral("profiles/p1.yaml"), "proxies: []\n");
        Start start(home, db.database());

        const TaskOutcome<Config> outcome = start.run();
        QCOMPARE(outcome.errorText(), QString::fromLatin1(damagedDataMessage));
        QCOMPARE(home.read(prefsName), document);
        QCOMPARE(filesUnder(home.path()), QStringList({"profiles", prefsName}));
        QCOMPARE(filesUnder(home.filePath("profiles")), QStringList({"p1.yaml"}));
        QVERIFY(resultOf(db.database().profilesDao().all()).isEmpty());
    }

    // The process killed after the write-back but before the version was written: the next start converts the
    // same source to the same ids and loses nothing, the legacy patch included.
    void interruptedMigrationRunsAgainAndLosesNothing()
    {
        TempFolder home;
        DatabaseFixture db;
        home.write(prefsName, storedDocument(legacyDocument(), 0, legacyPatch()));
        home.write(QStringLiteral("profiles/p1.yaml"), "proxies: []\n");
        {
            // The inner scope destroys the first Start, and with it its Preferences, before the
            // second start opens the file afresh.
            Start first(home, db.database());
            Preferences &store = first.store;
            Database &database = db.database();
            const TaskOutcome<Config> killed =
                first.run([&store, &database](MigrationData data) -> QCoro::Task<Config> {
                    co_await syncMigrationData(store, database, std::move(data));
                    throw std::runtime_error("killed");
                });
            QCOMPARE(killed.errorText(), QStringLiteral("killed"));
        }
        // The database already holds the two profiles, and the legacy patch key is still in the
        // file.
        const QList<Profile> before = resultOf(db.database().profilesDao().all());
        QCOMPARE(before.size(), 2);
        QVERIFY(fileOf(home).contains("orvane::kelvo_config"));

        // A new connection, as a new process would open.
        db.reopen();
        Start second(home, db.database());
        const TaskOutcome<Config> outcome = second.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const QList<Profile> after = resultOf(db.database().profilesDao().all());
        // The rerun gives the same ids and adds no duplicate profiles, rules or scripts.
        QCOMPARE(profileIds(after), profileIds(before));
        QCOMPARE(RawFile::rows(db.path(), QStringLiteral("SELECT id FROM rules")).size(), 4);
        QCOMPARE(resultOf(db.database().scriptsDao().all()).size(), 1);
        QCOMPARE(outcome.value->currentProfileId, std::optional<qint64>(before[0].id));
        QCOMPARE(outcome.value->patchKelvoConfig.mixedPort, 7899);
        QCOMPARE(outcome.value->appSettingProps.locale, std::optional<QString>("en"));
        // The profile file is still found under the id the first run gave it.
        QCOMPARE(home.read(QStringLiteral("profiles/%1.yaml").arg(before[0].id)), QByteArray("proxies: []\n"));
        const Json file = fileOf(home);
        QCOMPARE(file["orvane::version"].get<int>(), 3);
        QVERIFY(!file.contains("orvane::kelvo_config"));
        QVERIFY(!file.contains("orvane::migration_source"));
    }

    // The sync fails before writing anything, so the file keeps no version and the legacy patch as
    // it was, ready for the next start.
    void aFailedSyncKeepsTheLegacyPatchAndTheVersion()
    {
        TempFolder home;
        DatabaseFixture db;
        home.write(prefsName, storedDocument(legacyDocument(), 0, legacyPatch()));
        Start start(home, db.database());
        const TaskOutcome<Config> outcome =
            start.run([](MigrationData) -> QCoro::Task<Config> { throw std::runtime_error("disk full"); });
        QCOMPARE(outcome.errorText(), QStringLiteral("disk full"));
        const Json file = fileOf(home);
        QVERIFY(!file.contains("orvane::version"));
        QVERIFY(Json::parse(file["orvane::kelvo_config"].get<std::string>()) == legacyPatch());
    }

    // A readable version 3 document is returned as it is: the sync is never called and the file is
    // left byte for byte.
    void currentDataIsReturnedWithoutSync()
    {
        TempFolder home;
        DatabaseFixture db;
        Json config = Config().toJson();
        config["appSettingProps"]["locale"] = "en";
        const QByteArray document = storedDocument(config, 3);
        home.write(prefsName, document);
        Start start(home, db.database());
        bool synced = false;
        const TaskOutcome<Config> outcome = start.run([&synced](MigrationData) -> QCoro::Task<Config> {
            synced = true;
            co_return Config();
        });
        QVERIFY(outcome.ok());
        QVERIFY(!synced);
        QCOMPARE(outcome.value->appSettingProps.locale, std::optional<QString>("en"));
        QCOMPARE(home.read(prefsName), document);
    }

    void unreadableCurrentDataOfTheOldestLayoutIsConverted()
    {
        TempFolder home;
        DatabaseFixture db;
        // Its text "currentProfileId" cannot be read as the current document's id.
        home.write(prefsName, storedDocument(legacyDocument(), 3));
        // The migration falls back to converting it as the oldest layout, with the same two
        // profiles as in the first test.
        Start start(home, db.database());
        const TaskOutcome<Config> outcome = start.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(resultOf(db.database().profilesDao().all()).size(), 2);
        QCOMPARE(fileOf(home)["orvane::version"].get<int>(), 3);
    }

    void laterVersionsGetTheirDnsRepaired_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("servers");
        QTest::addColumn<QList<QString>>("expected");
        const QList<QString> defaults = Dns().proxyServerNameserver;
        QTest::newRow("two plain addresses kept")
            << 2 << text(Json::array({"1.1.1.1", "8.8.8.8:53"})) << QList<QString>{"1.1.1.1", "8.8.8.8:53"};
        QTest::newRow("DNS over HTTPS") << 2 << text(Json::array({"1.1.1.1", "https://1.1.1.1/dns-query"})) << defaults;
        QTest::newRow("host name") << 2 << text(Json::array({"dns.test"})) << defaults;
        QTest::newRow("tls with an address") << 2 << text(Json::array({"tls://1.1.1.1"})) << defaults;
        QTest::newRow("absent") << 1 << QByteArray() << defaults;
        QTest::newRow("legacy list B") << 1
                                       << text(
                                              Json::array({"system://", defaults[0], defaults[1], Dns().nameserver[1]}))
                                       << defaults;
        QTest::newRow("later version taken as it is")
            << 5 << text(Json::array({"dns.test"})) << QList<QString>{"dns.test"};
    }

    void laterVersionsGetTheirDnsRepaired()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, servers);
        QFETCH(QList<QString>, expected);
        TempFolder home;
        DatabaseFixture db;
        Json config = Config().toJson();
        // An empty byte array stands for a document without the key.
        if (servers.isEmpty())
            config["patchKelvoConfig"]["dns"].erase("proxy-server-nameserver");
        else
            config["patchKelvoConfig"]["dns"]["proxy-server-nameserver"] = Json::parse(servers.toStdString());
        home.write(prefsName, storedDocument(config, version));
        Start start(home, db.database());
        const TaskOutcome<Config> outcome = start.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->patchKelvoConfig.dns.proxyServerNameserver, expected);
        const Json file = fileOf(home);
        QCOMPARE(file["orvane::version"].get<int>(), 3);
        const Json stored = Json::parse(file["orvane::config"].get<std::string>());
        // The repaired list is written back into the stored document as well, not only returned.
        QCOMPARE(stored["patchKelvoConfig"]["dns"]["proxy-server-nameserver"].get<QList<QString>>(), expected);
    }

    // With no preferences file at all, the default Config is saved under version 3.
    void firstStartSavesTheDefaults()
    {
        TempFolder home;
        DatabaseFixture db;
        Start start(home, db.database());
        const TaskOutcome<Config> outcome = start.run();
        QVERIFY(outcome.ok());
        const Json file = fileOf(home);
        QCOMPARE(file["orvane::version"].get<int>(), 3);
        QVERIFY(Json::parse(file["orvane::config"].get<std::string>()) == Config().toJson());
    }

    void directDnsServers_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("direct");
        QTest::newRow("IPv4") << "8.8.8.8" << true;
        QTest::newRow("IPv4 with port") << " 8.8.8.8:53 " << true;
        QTest::newRow("IPv6 in brackets with port") << "[2001:db8::1]:53" << true;
        QTest::newRow("bare IPv6") << "2001:db8::1" << true;
        QTest::newRow("udp URI") << "udp://1.1.1.1:53" << true;
        QTest::newRow("tcp URI") << "tcp://[::1]" << true;
        QTest::newRow("host name") << "dns.test" << false;
        QTest::newRow("system") << "system://" << false;
        QTest::newRow("tls URI") << "tls://1.1.1.1" << false;
        QTest::newRow("https URI") << "https://1.1.1.1/dns-query" << false;
        QTest::newRow("empty brackets") << "[]:53" << false;
        QTest::newRow("empty") << "  " << false;
    }

    void directDnsServers()
    {
        QFETCH(QString, entry);
        QFETCH(bool, direct);
        QCOMPARE(Migration::isDirectDnsServer(entry), direct);
    }

    // An old id that is not a plain id never makes a path: the profile comes over without a file and nothing is
    // created outside the profiles directory.
    void oldIdsThatAreNotPlainMakeNoPath()
    {
        TempFolder home;
        DatabaseFixture db;
        // The id climbs out of the profiles directory with "..". "proxiesStyle" is null.
        Json legacy{{"profiles", Json::array({profileEntry("../../escape", "Odd")})}, {"proxiesStyle", nullptr}};
        home.write(prefsName, storedDocument(legacy, 0));
        Start start(home, db.database());
        const TaskOutcome<Config> outcome = start.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // The profile itself is imported, but no "profiles" directory or file is created: only the
        // preferences file is under home.
        QCOMPARE(labels(resultOf(db.database().profilesDao().all())), QStringList({"Odd"}));
        QCOMPARE(filesUnder(home.path()), QStringList({prefsName}));
        QVERIFY(!QFile::exists(QDir(home.path()).absoluteFilePath("../escape.yaml")));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_migration, MigrationTest)
#include "tst_migration.moc"
