/*
 * Tests Preferences and PreferencesStore on a JSON file inside a fresh temporary folder, with a
 * MemorySecretStore whose unavailable flag makes it act as a locked store. init gives each test
 * its own folder and secret store. open() builds a new Preferences on each call, so a second call
 * proves that values come from the file and the store rather than from memory. The file keeps
 * entries under "orvane::" keys, and the config is JSON text under "orvane::config"; the WebDAV
 * password is split off into the secret store. The crash test re-runs this binary with
 * --crash-writer, and main then runs runCrashWriter instead of the tests.
 */
#include "common/preferences.h"
#include "common/secret_store_memory.h"
#include "support/full_folder.h"
#include "support/task_outcome.h"
#include "support/temp_folder.h"
#include "tst_storage_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <stdexcept>

// Json has no text form for QCOMPARE.
#define COMPARE_JSON(actual, expected)                                                                                 \
    QVERIFY2((actual) == (expected), (Json(actual).dump() + " != " + Json(expected).dump()).c_str())

namespace {
// Equal documents regardless of key order (the password goes back in at the end of its section).
bool sameContent(const Json &a, const Json &b)
{
    // Reparsing both sides into nlohmann::json, whose objects are sorted maps, removes key order
    // from the comparison.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

const QString crashWriterArgument = QStringLiteral("--crash-writer");

Json davConfig(const QString &password)
{
    // Only the password of this document should reach the secret store; every other field stays in
    // the file.
    return Json{{"appSetting", {{"locale", "zh_CN"}}},
                {"davProps",
                 {{"uri", "https://dav.example"}, {"user", "me"}, {"password", password}, {"fileName", "backup.zip"}}},
                {"currentProfileId", 42}};
}

// A settings document of about a megabyte, so that writing it takes a while.
QByteArray bigConfigText(char fill)
{
    // The filler is 1 << 20 = 1,048,576 copies of the fill character. The 'a' and 'b' documents
    // have equal length but differ almost everywhere, so a file torn mid-write matches neither.
    Json config = Json::object();
    config["filler"] = std::string(1 << 20, fill);
    config["fill"] = std::string(1, fill);
    return QByteArray::fromStdString(config.dump());
}

// The child of the crash test: saves two documents in turn, forever, until it is killed.
int runCrashWriter(const QString &path)
{
    // The writer uses PreferencesStore directly. It exits with 2 if the file cannot be opened and
    // with 3 if a save fails.
    const std::unique_ptr<PreferencesStore> store = PreferencesStore::open(path);
    if (!store)
        return 2;
    const QByteArray documents[] = {bigConfigText('a'), bigConfigText('b')};
    for (int i = 0;; ++i) {
        if (!store->set(Preferences::configKey, documents[i % 2].toStdString()))
            return 3;
        // "ready" is printed only once, after the first complete save, so the parent times its
        // kill from a point where saves follow each other.
        if (i == 0) {
            QFile out;
            out.open(stdout, QIODevice::WriteOnly);
            out.write("ready\n");
        }
    }
}
} // namespace

class StoragePreferencesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void missingFileOpensEmpty();
    void brokenFileGivesTheNoStoreState_data();
    void brokenFileGivesTheNoStoreState();
    void emptyOrNonObjectFileOpensEmpty_data();
    void emptyOrNonObjectFileOpensEmpty();
    void configThatIsNoObjectReadsAsNothing_data();
    void configThatIsNoObjectReadsAsNothing();
    void savedConfigReadsBackWithPasswordKeptApart();
    void clearPasswordOfOlderVersionMovesToProtectedStore();
    void lockedStoreNeverOverwritesThePassword();
    void lockedStoreRejectsANewPassword();
    void noDavSettingsRemovesThePassword();
    void firstDocumentWithoutDavSettingsLeavesTheProtectedStoreAlone();
    void versionRoundTrip();
    void versionThatIsNoIntegerFails();
    void legacyCoreConfiguration();
    void accountEntriesAndSecrets();
    void withoutAnInstalledStoreSecretsAreUnavailable();
    void clearRemovesEverythingOfTheStore();
    void clearWithLockedStoreKeepsTheUnremovedSecretsListed();
    void fileIsUserOnlyAndKeepsForeignEntries();
    void crashDuringSaveLeavesOldOrNewFile();
    void fullDiskKeepsTheSavedSettings();

private:
    QString path() const
    {
        return m_folder->filePath(QStringLiteral("home/shared_preferences.json"));
    }

    QByteArray fileContent() const
    {
        return m_folder->read(QStringLiteral("home/shared_preferences.json"));
    }

    Json fileJson() const
    {
        return Json::parse(fileContent().toStdString());
    }

    std::unique_ptr<Preferences> open() const
    {
        // Every instance shares m_secrets, so a secret written through one instance is visible to
        // the next.
        return std::make_unique<Preferences>(path(), m_secrets);
    }

    std::unique_ptr<TempFolder> m_folder;
    std::shared_ptr<MemorySecretStore> m_secrets;
};

void StoragePreferencesTest::init()
{
    // This runs before each test. A store left unavailable by one test therefore never reaches the
    // next.
    m_folder = std::make_unique<TempFolder>();
    m_secrets = std::make_shared<MemorySecretStore>();
}

void StoragePreferencesTest::cleanup()
{
    m_folder.reset();
}

void StoragePreferencesTest::missingFileOpensEmpty()
{
    const auto preferences = open();
    QVERIFY(preferences->isInit());
    QVERIFY(!resultOf(preferences->getConfigMap()));
    QCOMPARE(preferences->getVersion(), 0);
    // Opening a missing file must not create it.
    QVERIFY(!QFileInfo::exists(path()));
}

void StoragePreferencesTest::brokenFileGivesTheNoStoreState_data()
{
    QTest::addColumn<bool>("directoryInTheWay");
    QTest::addColumn<QByteArray>("content");
    // The three cases are truncated JSON, a string with bytes that are not UTF-8, and a directory
    // at the file's path, which cannot be read.
    QTest::newRow("not JSON") << false << QByteArray("{\"orvane::version\": 3,");
    QTest::newRow("not UTF-8") << false << QByteArray("{\"orvane::config\": \"\xff\xfe\"}");
    QTest::newRow("unreadable") << true << QByteArray();
}

void StoragePreferencesTest::brokenFileGivesTheNoStoreState()
{
    QFETCH(bool, directoryInTheWay);
    QFETCH(QByteArray, content);
    if (directoryInTheWay)
        QVERIFY(QDir().mkpath(path()));
    else
        m_folder->write(QStringLiteral("home/shared_preferences.json"), content);

    const auto preferences = open();
    // In this state reads give nothing, saving fails and setters write nothing. The byte
    // comparison below shows that nothing overwrote the broken file, not even clearPreferences.
    QVERIFY(!preferences->isInit());
    QVERIFY(!resultOf(preferences->getConfigMap()));
    QCOMPARE(preferences->getVersion(), 0);
    QVERIFY(!preferences->getKelvoConfigMap());
    QVERIFY(!resultOf(preferences->saveConfig(davConfig(QStringLiteral("pw")))));
    preferences->setVersion();
    preferences->setText(QStringLiteral("trevik_saved_email"), QStringLiteral("a@b.c"));
    QVERIFY(!preferences->text(QStringLiteral("trevik_saved_email")));
    resultOf(preferences->clearPreferences());
    if (!directoryInTheWay)
        QCOMPARE(fileContent(), content);
    // The failed save must not have stored the password either.
    QVERIFY(!m_secrets->contains(Preferences::davPasswordSecret));
}

void StoragePreferencesTest::emptyOrNonObjectFileOpensEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    // Empty, blank, list and string content all open as an empty but usable store.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray(" \n");
    QTest::newRow("list") << QByteArray("[1, 2]");
    QTest::newRow("text") << QByteArray("\"orvane::version\"");
}

void StoragePreferencesTest::emptyOrNonObjectFileOpensEmpty()
{
    QFETCH(QByteArray, content);
    m_folder->write(QStringLiteral("home/shared_preferences.json"), content);
    const auto preferences = open();
    QVERIFY(preferences->isInit());
    QCOMPARE(preferences->getVersion(), 0);
    preferences->setVersion();
    // setVersion replaces the non-object content with an object that holds only the version.
    COMPARE_JSON(fileJson(), Json({{"orvane::version", 3}}));
}

void StoragePreferencesTest::configThatIsNoObjectReadsAsNothing_data()
{
    QTest::addColumn<QByteArray>("stored"); // the JSON value under the prefixed "config"
    // The config must be JSON text of an object. Text of a list, text that does not parse, a bare
    // object and a number all read as nothing.
    QTest::newRow("text of a list") << QByteArray("\"[1, 2]\"");
    QTest::newRow("text that is no JSON") << QByteArray("\"{nope\"");
    QTest::newRow("object instead of text") << QByteArray("{\"a\": 1}");
    QTest::newRow("number") << QByteArray("7");
}

void StoragePreferencesTest::configThatIsNoObjectReadsAsNothing()
{
    QFETCH(QByteArray, stored);
    m_folder->write(QStringLiteral("home/shared_preferences.json"), "{\"orvane::config\": " + stored + "}");
    QVERIFY(!resultOf(open()->getConfigMap()));
}

void StoragePreferencesTest::savedConfigReadsBackWithPasswordKeptApart()
{
    const QString secret = QStringLiteral("s3cr3t-密码");
    const Json config = davConfig(secret);
    QVERIFY(resultOf(open()->saveConfig(config)));

    QVERIFY(!fileContent().contains("s3cr3t"));
    // The config is held as a string inside the file, so it is parsed a second time.
    const Json stored = Json::parse(fileJson()["orvane::config"].get<std::string>());
    QVERIFY(!stored["davProps"].contains("password"));
    COMPARE_JSON(stored["davProps"]["user"], Json("me"));

    const std::optional<Json> read = resultOf(open()->getConfigMap());
    QVERIFY(read);
    QVERIFY(sameContent(*read, config));
}

void StoragePreferencesTest::clearPasswordOfOlderVersionMovesToProtectedStore()
{
    const Json legacy = davConfig(QStringLiteral("legacy-pw"));
    // The older layout kept the password in clear inside the config text.
    m_folder->write(QStringLiteral("home/shared_preferences.json"),
                    QByteArray::fromStdString(Json{{"orvane::config", legacy.dump()}}.dump()));
    const auto preferences = open();
    const std::optional<Json> read = resultOf(preferences->getConfigMap());
    // The exact comparison holds because, on this read, the password is still where the file had
    // it.
    QVERIFY(read && *read == legacy);

    // Saving the document again moves the password out of the file and into the store.
    QVERIFY(resultOf(preferences->saveConfig(*read)));
    QVERIFY(!fileContent().contains("legacy-pw"));
    QCOMPARE(resultOf(m_secrets->read(Preferences::davPasswordSecret)),
             std::optional<QString>(QStringLiteral("legacy-pw")));
}

void StoragePreferencesTest::lockedStoreNeverOverwritesThePassword()
{
    QVERIFY(resultOf(open()->saveConfig(davConfig(QStringLiteral("real-pw")))));

    // The store becomes unavailable only after it already holds real-pw, so the read below gets an
    // empty password.
    m_secrets->unavailable = true;
    const auto preferences = open();
    const std::optional<Json> read = resultOf(preferences->getConfigMap());
    QVERIFY(read);
    COMPARE_JSON((*read)["davProps"]["password"], Json(""));
    // The debounced save writes the document back as it was read, stand-in included.
    QVERIFY(resultOf(preferences->saveConfig(*read)));
    m_secrets->unavailable = false;
    QVERIFY(resultOf(preferences->saveConfig(*read)));

    QCOMPARE(resultOf(m_secrets->read(Preferences::davPasswordSecret)),
             std::optional<QString>(QStringLiteral("real-pw")));
    QVERIFY(sameContent(*resultOf(open()->getConfigMap()), davConfig(QStringLiteral("real-pw"))));
}

void StoragePreferencesTest::lockedStoreRejectsANewPassword()
{
    m_secrets->unavailable = true;
    const auto preferences = open();
    // While the store is locked, a new password makes saveConfig report failure, yet the rest of
    // the document still reaches the file.
    QVERIFY(!resultOf(preferences->saveConfig(davConfig(QStringLiteral("new-pw")))));
    QVERIFY(!fileContent().contains("new-pw"));
    // The rest of the settings are saved all the same.
    COMPARE_JSON(Json::parse(fileJson()["orvane::config"].get<std::string>())["currentProfileId"], Json(42));

    m_secrets->unavailable = false;
    // The same instance saves the password once the store answers again.
    QVERIFY(resultOf(preferences->saveConfig(davConfig(QStringLiteral("new-pw")))));
    QCOMPARE(resultOf(m_secrets->read(Preferences::davPasswordSecret)),
             std::optional<QString>(QStringLiteral("new-pw")));
}

void StoragePreferencesTest::noDavSettingsRemovesThePassword()
{
    const auto preferences = open();
    QVERIFY(resultOf(preferences->saveConfig(davConfig(QStringLiteral("pw")))));
    QVERIFY(m_secrets->contains(Preferences::davPasswordSecret));
    // A null davProps removes the stored password, and the document reads back as null with
    // nothing added.
    QVERIFY(resultOf(preferences->saveConfig(Json{{"davProps", nullptr}})));
    QVERIFY(!m_secrets->contains(Preferences::davPasswordSecret));
    QVERIFY(*resultOf(open()->getConfigMap()) == Json({{"davProps", nullptr}}));
}

void StoragePreferencesTest::firstDocumentWithoutDavSettingsLeavesTheProtectedStoreAlone()
{
    // A first start on a desktop without a secret service: the defaults are saved, nothing waits for the store.
    m_secrets->unavailable = true;
    // With no password to store, the save does not need the locked store and succeeds.
    QVERIFY(resultOf(open()->saveConfig(Json{{"davProps", nullptr}, {"currentProfileId", 1}})));
    COMPARE_JSON(Json::parse(fileJson()["orvane::config"].get<std::string>())["currentProfileId"], Json(1));
}

void StoragePreferencesTest::versionRoundTrip()
{
    open()->setVersion();
    // 3 is the version setVersion writes.
    QCOMPARE(open()->getVersion(), 3);
}

void StoragePreferencesTest::versionThatIsNoIntegerFails()
{
    m_folder->write(QStringLiteral("home/shared_preferences.json"), "{\"orvane::version\": \"3\"}");
    // A version stored as the text "3" throws instead of reading as 0.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, open()->getVersion());
}

void StoragePreferencesTest::legacyCoreConfiguration()
{
    // The legacy core config is JSON text. clearKelvoConfig removes only that key and leaves
    // version 2 in place.
    m_folder->write(QStringLiteral("home/shared_preferences.json"),
                    R"({"orvane::kelvo_config": "{\"mixed-port\": 7891}", "orvane::version": 2})");
    const auto preferences = open();
    QVERIFY(*preferences->getKelvoConfigMap() == Json({{"mixed-port", 7891}}));
    preferences->clearKelvoConfig();
    QVERIFY(!preferences->getKelvoConfigMap());
    COMPARE_JSON(fileJson(), Json({{"orvane::version", 2}}));

    // Text that holds a list reads as nothing.
    m_folder->write(QStringLiteral("home/shared_preferences.json"), R"({"orvane::kelvo_config": "[7891]"})");
    QVERIFY(!open()->getKelvoConfigMap());
}

void StoragePreferencesTest::accountEntriesAndSecrets()
{
    const QString token = QStringLiteral("token-0123456789");
    // The token sits in clear in the file under its prefixed key, yet readSecret below finds
    // nothing, because it asks only the store.
    m_folder->write(QStringLiteral("home/shared_preferences.json"),
                    QByteArray::fromStdString(Json{{"orvane::trevik_bff_token", token}}.dump()));
    const auto preferences = open();
    preferences->setText(QStringLiteral("trevik_saved_email"), QStringLiteral("a@b.c"));
    preferences->setFlag(QStringLiteral("trevik_save_password"), false);
    QCOMPARE(preferences->text(QStringLiteral("trevik_saved_email")), std::optional<QString>(QStringLiteral("a@b.c")));
    QCOMPARE(preferences->flag(QStringLiteral("trevik_save_password")), std::optional<bool>(false));
    // Asking for a flag where a text entry is stored gives nothing; the value is not converted.
    QCOMPARE(preferences->flag(QStringLiteral("trevik_saved_email")), std::optional<bool>());

    QVERIFY(!resultOf(preferences->readSecret(QStringLiteral("trevik_bff_token"))));
    resultOf(preferences->writeSecret(QStringLiteral("trevik_bff_token"), token));
    QCOMPARE(resultOf(preferences->readSecret(QStringLiteral("trevik_bff_token"))), std::optional<QString>(token));
    // The written secret goes only to the store and never into the file.
    QVERIFY(!fileContent().contains(token.toUtf8()));

    resultOf(preferences->removeSecret(QStringLiteral("trevik_bff_token")));
    QVERIFY(!m_secrets->contains(QStringLiteral("trevik_bff_token")));

    m_secrets->unavailable = true;
    const std::exception_ptr error = outcomeOf(preferences->readSecret(QStringLiteral("trevik_bff_token"))).error;
    // With the store locked, readSecret fails with SecretStoreUnavailable instead of returning an
    // empty value.
    QVERIFY_THROWS_EXCEPTION(SecretStoreUnavailable, std::rethrow_exception(error));
}

void StoragePreferencesTest::withoutAnInstalledStoreSecretsAreUnavailable()
{
    QVERIFY(resultOf(open()->saveConfig(davConfig(QStringLiteral("real-pw")))));
    installSecretStore(nullptr);
    Preferences preferences(path(), secretStore());
    // The settings read as with a locked store; the password waits for a store that answers.
    const std::optional<Json> read = resultOf(preferences.getConfigMap());
    QVERIFY(read);
    COMPARE_JSON((*read)["davProps"]["password"], Json(""));
    const std::exception_ptr error = outcomeOf(preferences.readSecret(QStringLiteral("trevik_bff_token"))).error;
    QVERIFY_THROWS_EXCEPTION(SecretStoreUnavailable, std::rethrow_exception(error));
}

void StoragePreferencesTest::clearRemovesEverythingOfTheStore()
{
    // The unprefixed key belongs to no one here and must survive clearPreferences.
    m_folder->write(QStringLiteral("home/shared_preferences.json"), R"({"foreign": 1})");
    const auto preferences = open();
    QVERIFY(resultOf(preferences->saveConfig(davConfig(QStringLiteral("pw")))));
    preferences->setVersion();
    preferences->setText(QStringLiteral("trevik_saved_email"), QStringLiteral("a@b.c"));
    resultOf(preferences->writeSecret(QStringLiteral("trevik_bff_token"), QStringLiteral("t")));

    resultOf(preferences->clearPreferences());
    // Clearing removes every prefixed entry and every secret and leaves the foreign key alone.
    COMPARE_JSON(fileJson(), Json({{"foreign", 1}}));
    QVERIFY(!m_secrets->contains(Preferences::davPasswordSecret));
    QVERIFY(!m_secrets->contains(QStringLiteral("trevik_bff_token")));
    QVERIFY(!resultOf(open()->getConfigMap()));
}

void StoragePreferencesTest::clearWithLockedStoreKeepsTheUnremovedSecretsListed()
{
    const auto preferences = open();
    resultOf(preferences->writeSecret(QStringLiteral("trevik_bff_token"), QStringLiteral("t")));
    preferences->setVersion();

    m_secrets->unavailable = true;
    // Clearing fails while the store is locked, yet the version is already gone. A fresh instance
    // below still removes the token, so the file kept track of the secret that was not removed.
    const std::exception_ptr error = outcomeOf(preferences->clearPreferences()).error;
    QVERIFY_THROWS_EXCEPTION(SecretStoreUnavailable, std::rethrow_exception(error));
    QCOMPARE(preferences->getVersion(), 0);

    m_secrets->unavailable = false;
    resultOf(open()->clearPreferences());
    QVERIFY(!m_secrets->contains(QStringLiteral("trevik_bff_token")));
    // After the second clear, nothing is left in the file, not even the list of pending secrets.
    COMPARE_JSON(fileJson(), Json::object());
}

void StoragePreferencesTest::fileIsUserOnlyAndKeepsForeignEntries()
{
    m_folder->write(QStringLiteral("home/shared_preferences.json"), R"({"other.key": "x"})");
    // The owner-only permissions set beforehand must not stop the write, and the foreign key must
    // be kept.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    open()->setVersion();
    COMPARE_JSON(fileJson(), Json({{"other.key", "x"}, {"orvane::version", 3}}));

    QFile::remove(path());
    // A newly created file must have no group or other read or write bits.
    open()->setVersion();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(QFileInfo(path()).permissions() & others, QFile::Permissions());
}

void StoragePreferencesTest::crashDuringSaveLeavesOldOrNewFile()
{
    const std::string first = bigConfigText('a').toStdString();
    const std::string second = bigConfigText('b').toStdString();
    QVERIFY(PreferencesStore::open(path())->set(Preferences::configKey, first));

    // The delays, in milliseconds after "ready", spread the kills over different phases of a
    // megabyte write.
    for (int delay : {0, 2, 5, 9, 14, 20, 27, 35}) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {crashWriterArgument, path()});
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(60000));
        QTest::qSleep(delay);
        writer.kill();
        QVERIFY(writer.waitForFinished(60000));

        const auto preferences = open();
        QVERIFY(preferences->isInit());
        const std::optional<Json> config = resultOf(preferences->getConfigMap());
        // After each kill, the file must open and its config must equal exactly one of the two
        // complete documents.
        QVERIFY2(config && (config->dump() == first || config->dump() == second),
                 "the file holds neither the old nor the new document");
    }
}

void StoragePreferencesTest::fullDiskKeepsTheSavedSettings()
{
    FullFolder full;
    // FullFolder needs a small filesystem to mount; without one, the test is skipped.
    if (!full.isMounted())
        QSKIP(qPrintable(QStringLiteral("no small filesystem: ") + full.whyNotMounted()));
    const QString file = full.filePath(QStringLiteral("shared_preferences.json"));
    const Json saved = {{"appSetting", {{"locale", "zh_CN"}}}, {"currentProfileId", 42}};
    {
        Preferences preferences(file, m_secrets);
        QVERIFY(resultOf(preferences.saveConfig(saved)));
        preferences.setText(QStringLiteral("trevik_saved_email"), QStringLiteral("a@b.c"));

        // With the disk filled, a failed save is reported through lastWriteFailure, while setText
        // throws FileError instead.
        full.fill();
        QVERIFY(!resultOf(preferences.saveConfig(Json{{"currentProfileId", 7}})));
        QVERIFY(preferences.lastWriteFailure());
        QVERIFY(preferences.lastWriteFailure()->diskFull());
        try {
            preferences.setText(QStringLiteral("trevik_saved_email"), QStringLiteral("x@y.z"));
            QFAIL("an entry was written on a full disk");
        } catch (const FileError &error) {
            QVERIFY2(error.diskFull(), error.what());
        }
    }

    // The next run, with room again, finds everything as it was before the disk filled up.
    full.release();
    // The reopened file still holds what was saved before the disk filled. A save with room again
    // clears lastWriteFailure.
    Preferences reopened(file, m_secrets);
    QVERIFY(reopened.isInit());
    COMPARE_JSON(*resultOf(reopened.getConfigMap()), saved);
    QCOMPARE(reopened.text(QStringLiteral("trevik_saved_email")), std::optional<QString>(QStringLiteral("a@b.c")));
    QVERIFY(resultOf(reopened.saveConfig(Json{{"currentProfileId", 7}})));
    QVERIFY(!reopened.lastWriteFailure());
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The writer mode is chosen before QTest sees the arguments, so the child runs no test slots.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == crashWriterArgument)
        return runCrashWriter(QString::fromLocal8Bit(argv[2]));
    StoragePreferencesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storage_preferences.moc"
