/*
 * Tests KeychainSecretStore in three settings: against a private Secret Service session, against a
 * locked keyring, and against a session bus that leads nowhere. The ORVANE_KEYRING_SESSION
 * variable picks the mode. "1" lets the session tests run, and "unreachable" marks the child
 * process that the no-service test starts. When the variable is unset and SOURCE_DIR leads to the
 * wrapper script, main replaces the process with that script and passes it the executable's own
 * path. When the variable is unset and the script is absent, the session tests skip and only the
 * no-service test runs.
 */
#include "common/preferences.h"
#include "keychain/secret_store_keychain.h"
#include "support/task_outcome.h"
#include "tst_storage_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#include <vector>

namespace {
const QString service = QStringLiteral("OrvaneStorageTest");
const QByteArray sessionVariable = "ORVANE_KEYRING_SESSION";

QByteArray session()
{
    // qgetenv gives an empty array for an unset variable, so the checks against "1" fail and the
    // tests skip.
    return qgetenv(sessionVariable);
}
} // namespace

// The protected store against a real Secret Service (a throwaway GNOME keyring, see
// tst_storage_keychain_session.sh), and against none.
class StorageKeychainTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeReadOverwriteRemove();
    void missingEntryReadsAsNone();
    void preferencesKeepTheWebDavPasswordInTheKeyring();
    // Locks the keyring for the rest of the run.
    void lockedKeyringIsAnErrorNotAnEmptyValue();
    void noSecretServiceIsAnErrorNotAnEmptyValue();
    void unreachableServiceRun();
};

void StorageKeychainTest::writeReadOverwriteRemove()
{
    if (session() != "1")
        QSKIP("no private Secret Service session");
    KeychainSecretStore store(service);
    const QString key = QStringLiteral("webdav_password");
    // The value holds non-ASCII characters, so the round trip also covers text beyond Latin-1.
    resultOf(store.write(key, QStringLiteral("first-密码")));
    QCOMPARE(resultOf(store.read(key)), std::optional<QString>(QStringLiteral("first-密码")));
    resultOf(store.write(key, QStringLiteral("second")));
    QCOMPARE(resultOf(store.read(key)), std::optional<QString>(QStringLiteral("second")));
    resultOf(store.remove(key));
    QCOMPARE(resultOf(store.read(key)), std::optional<QString>());
    // The key is already gone here, so this covers removing an entry that does not exist.
    resultOf(store.remove(key));
}

void StorageKeychainTest::missingEntryReadsAsNone()
{
    if (session() != "1")
        QSKIP("no private Secret Service session");
    KeychainSecretStore store(service);
    QCOMPARE(resultOf(store.read(QStringLiteral("never-written"))), std::optional<QString>());
}

void StorageKeychainTest::lockedKeyringIsAnErrorNotAnEmptyValue()
{
    if (session() != "1")
        QSKIP("no private Secret Service session");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
        QSKIP("dbus-send is not installed");
    KeychainSecretStore store(service);
    const QString key = QStringLiteral("locked_entry");
    // The entry is written before the lock, so the later read fails because of the lock and not
    // because the entry is missing.
    resultOf(store.write(key, QStringLiteral("behind the lock")));
    QProcess lock;
    // With --print-reply, dbus-send waits for the service's answer, so its exit code shows whether
    // the Lock call on the login collection succeeded.
    lock.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
    // The wait lasts at most 30 s. A hung or failed dbus-send is killed, and its stderr becomes
    // the failure message.
    const bool locked = lock.waitForFinished(30000) && lock.exitCode() == 0;
    if (!locked)
        lock.kill();
    QVERIFY2(locked, lock.readAllStandardError().constData());
    // No one can answer the unlock prompt here.
    const std::exception_ptr error = outcomeOf(store.read(key)).error;
    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(SecretStoreUnavailable, std::rethrow_exception(error));
    // The service still knows which entries exist behind the lock.
    QCOMPARE(resultOf(store.read(QStringLiteral("never-written"))), std::optional<QString>());
}

void StorageKeychainTest::preferencesKeepTheWebDavPasswordInTheKeyring()
{
    if (session() != "1")
        QSKIP("no private Secret Service session");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shared_preferences.json"));
    const auto keychain = std::make_shared<KeychainSecretStore>(service);
    const Json config{{"davProps", {{"uri", "https://dav.example"}, {"user", "me"}, {"password", "dav-secret"}}}};
    QVERIFY(resultOf(Preferences(path, keychain).saveConfig(config)));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file on disk must not hold the password; the keyring entry under
    // Preferences::davPasswordSecret holds it instead.
    QVERIFY(!file.readAll().contains("dav-secret"));
    QCOMPARE(resultOf(keychain->read(Preferences::davPasswordSecret)),
             std::optional<QString>(QStringLiteral("dav-secret")));
    // A second Preferences reads the file afresh and puts the password back from the keyring.
    const std::optional<Json> read = resultOf(Preferences(path, keychain).getConfigMap());
    QVERIFY(read && (*read)["davProps"]["password"] == "dav-secret");
}

// Runs unreachableServiceRun in a child whose session bus address leads nowhere.
void StorageKeychainTest::noSecretServiceIsAnErrorNotAnEmptyValue()
{
    // This guard keeps the child, which runs this same binary, from starting a child of its own.
    if (session() == "unreachable")
        QSKIP("runs in the parent only");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(sessionVariable), QStringLiteral("unreachable"));
    // The session bus address names a socket path that does not exist, so no Secret Service can be
    // reached.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/orvane-bus"));
    environment.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Naming the slot as the only argument makes QTest run just unreachableServiceRun in the
    // child. Merged channels put its stderr into the same output.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("unreachableServiceRun")});
    // The child makes three calls. If the 30 seconds given to its store bound each call, they take
    // at most 90 s, which is under this 120 s wait.
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // A skipped slot also exits with code 0, so the PASS line is what proves the child's checks
    // actually ran.
    QVERIFY2(output.contains("PASS   : StorageKeychainTest::unreachableServiceRun()"), output.constData());
}

void StorageKeychainTest::unreachableServiceRun()
{
    if (session() != "unreachable")
        QSKIP("runs in the child of noSecretServiceIsAnErrorNotAnEmptyValue");
    KeychainSecretStore store(service, std::chrono::seconds(30));
    // Each of read, write and remove must fail with SecretStoreUnavailable instead of returning an
    // empty value or succeeding.
    for (const std::exception_ptr &error : {outcomeOf(store.read(QStringLiteral("k"))).error,
                                            outcomeOf(store.write(QStringLiteral("k"), QStringLiteral("v"))).error,
                                            outcomeOf(store.remove(QStringLiteral("k"))).error}) {
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(SecretStoreUnavailable, std::rethrow_exception(error));
    }
}

// Without a session prepared by the wrapper script, runs itself again through it.
int main(int argc, char **argv)
{
#ifdef Q_OS_LINUX
    const QByteArray script = qgetenv("SOURCE_DIR") + "/orvane/tests/common/tst_storage_keychain_session.sh";
    // All three conditions must hold for the re-run. Otherwise the tests run in this process and
    // the session tests skip.
    if (session().isEmpty() && !qgetenv("SOURCE_DIR").isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(script))) {
        char self[4096] = {};
        // readlink does not end the path with a zero byte. The zero-filled buffer and the size
        // minus one leave room for that terminator.
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            // The argument vector is sh, then the script, then this executable's path, then the
            // original arguments. execv needs the closing nullptr.
            std::vector<char *> arguments{const_cast<char *>("/bin/sh"), const_cast<char *>(script.constData()), self};
            for (int i = 1; i < argc; ++i)
                arguments.push_back(argv[i]);
            arguments.push_back(nullptr);
            // execv returns only on failure, and then the tests run here without a session.
            execv("/bin/sh", arguments.data());
        }
    }
#endif
    QCoreApplication application(argc, argv);
    StorageKeychainTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storage_keychain.moc"
