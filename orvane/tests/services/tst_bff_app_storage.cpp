// The account's values in the application's real preferences file: secrets only in the protected store, clear
// copies of older installations read and then moved.

#include "bff_test_support.h"
#include "support/outliving_secret_store.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include "services/bff_app_storage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestBffAppStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void signInKeepsSecretsOutOfTheFile();
    void clearCopiesOfAnOlderVersionMoveOnTheNextWrite();
    void theSessionRecordFollowsTheTokenAcrossRuns();
    void aSignInTheStoreTakesLateOutlivesTheSignOutBeforeIt();
    void aMarkerOfTheEarlierVersionRevokesWhateverIsStored();
    void aMarkerKeepsAFewEntriesThenRevokesWhateverIsStored();

private:
    QString filePath() const;
    QByteArray fileContent() const;
    bool fileHasEntry(const QString &key) const;
    // Opens the preferences file afresh, as a new run of the application does.
    void openPreferences();
    // The same, the protected store met through `front`.
    void openPreferences(std::shared_ptr<SecretStore> front);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<Preferences> m_preferences;
};

QString TestBffAppStorage::filePath() const
{
    return m_dir->filePath(QStringLiteral("shared_preferences.json"));
}

QByteArray TestBffAppStorage::fileContent() const
{
    QFile file(filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestBffAppStorage::fileHasEntry(const QString &key) const
{
    return QJsonDocument::fromJson(fileContent()).object().contains(PreferencesStore::prefix + key);
}

void TestBffAppStorage::openPreferences()
{
    openPreferences(m_secrets);
}

void TestBffAppStorage::openPreferences(std::shared_ptr<SecretStore> front)
{
    auto reopened = std::make_unique<Preferences>(filePath(), std::move(front));
    QVERIFY(reopened->isInit());
    // Installed before the old object goes, so the client never holds a dangling one.
    installAppBffStorage(*reopened);
    m_preferences = std::move(reopened);
    BffCredentials::forgetCachedToken();
}

void TestBffAppStorage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_secrets = std::make_shared<MemorySecretStore>();
}

void TestBffAppStorage::cleanup()
{
    installBffStorage(std::make_shared<MemoryBffPreferenceStore>(), std::make_shared<MemorySecretStore>());
    BffCredentials::forgetCachedToken();
    m_preferences.reset();
    m_dir.reset();
}

void TestBffAppStorage::signInKeepsSecretsOutOfTheFile()
{
    openPreferences();
    QVERIFY(outcomeOf(BffCredentials::saveToken(QStringLiteral("token-9f3a"), QStringLiteral("1900000000"))).value);
    QVERIFY(outcomeOf(BffCredentials::setSavedCredentials(QStringLiteral("me@example.com"),
                                                          QStringLiteral("password-7c1e"), true))
                .value);
    QVERIFY(outcomeOf(BffCredentials::saveAuthData(QStringLiteral(R"({"auth":"auth-5d2b"})"))).value);
    bffPreferences().setText(BffKeys::lastSuccessBaseUrl, QStringLiteral("http://127.0.0.1:9"));

    const QByteArray content = fileContent();
    for (const char *secret : {"token-9f3a", "password-7c1e", "auth-5d2b"}) {
        QVERIFY2(!content.contains(secret), secret);
    }
    QVERIFY(content.contains("me@example.com"));
    QVERIFY(content.contains("http://127.0.0.1:9"));
    QVERIFY(content.contains("1900000000"));
    QVERIFY(m_secrets->contains(BffKeys::token));
    QVERIFY(m_secrets->contains(BffKeys::savedPassword));
    QVERIFY(m_secrets->contains(BffKeys::authData));

    // The next run finds everything again.
    openPreferences();
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("token-9f3a")));
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value,
             std::optional<QString>(QStringLiteral("password-7c1e")));
    QCOMPARE(BffCredentials::getSavedEmail(), std::optional<QString>(QStringLiteral("me@example.com")));

    // Clearing the preferences takes the account's protected entries with it.
    QVERIFY(outcomeOf(m_preferences->clearPreferences()).value);
    QVERIFY(!m_secrets->contains(BffKeys::token));
    QVERIFY(!m_secrets->contains(BffKeys::savedPassword));
    QVERIFY(!m_secrets->contains(BffKeys::authData));
}

void TestBffAppStorage::clearCopiesOfAnOlderVersionMoveOnTheNextWrite()
{
    QJsonObject older;
    older.insert(PreferencesStore::prefix + BffKeys::token, QStringLiteral("legacy-token"));
    older.insert(PreferencesStore::prefix + BffKeys::savePassword, true);
    older.insert(PreferencesStore::prefix + BffKeys::savedEmail, QStringLiteral("me@example.com"));
    older.insert(PreferencesStore::prefix + BffKeys::savedPassword, QStringLiteral("legacy-password"));
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(older).toJson());
    file.close();

    openPreferences();
    const std::optional<QString> token = *outcomeOf(BffCredentials::getToken()).value;
    QCOMPARE(token, std::optional<QString>(QStringLiteral("legacy-token")));
    const std::optional<QString> password = *outcomeOf(BffCredentials::getSavedPassword()).value;
    QCOMPARE(password, std::optional<QString>(QStringLiteral("legacy-password")));
    // Reading alone leaves the file as it was.
    QVERIFY(fileHasEntry(BffKeys::token));

    // A sign-in writes the values back: they move into the protected store.
    QVERIFY(outcomeOf(BffCredentials::saveToken(*token, std::nullopt)).value);
    QVERIFY(outcomeOf(BffCredentials::setSavedCredentials(*BffCredentials::getSavedEmail(), *password, true)).value);
    QVERIFY(!fileHasEntry(BffKeys::token));
    QVERIFY(!fileHasEntry(BffKeys::savedPassword));
    QVERIFY(!fileContent().contains("legacy-"));

    openPreferences();
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("legacy-token")));
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value,
             std::optional<QString>(QStringLiteral("legacy-password")));
}

void TestBffAppStorage::theSessionRecordFollowsTheTokenAcrossRuns()
{
    // The record is known from the file alone: the protected store is not asked.
    openPreferences();
    QVERIFY(!BffCredentials::hasStoredSession());
    QVERIFY(outcomeOf(BffCredentials::saveToken(QStringLiteral("token-9f3a"), std::nullopt)).value);
    QVERIFY(BffCredentials::hasStoredSession());
    openPreferences();
    QVERIFY(BffCredentials::hasStoredSession());
    QVERIFY(outcomeOf(BffCredentials::clearToken()).value);
    QVERIFY(!BffCredentials::hasStoredSession());
    openPreferences();
    QVERIFY(!BffCredentials::hasStoredSession());

    // A sign-out whose removal the store refuses still signs out, in this run and the later ones: the first read
    // of a later run asks the store again, and once it took the removal nothing of the session is left.
    QVERIFY(outcomeOf(BffCredentials::saveToken(QStringLiteral("token-9f3a"), std::nullopt)).value);
    m_secrets->unavailable = true;
    QVERIFY(outcomeOf(BffCredentials::clearToken()).value);
    QTRY_VERIFY(bffSecretKeeper().isSettled());
    QVERIFY(!BffCredentials::hasStoredSession());
    m_secrets->unavailable = false;
    openPreferences();
    QVERIFY(!BffCredentials::hasStoredSession());
    QVERIFY(m_secrets->contains(BffKeys::token));
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::nullopt);
    QTRY_VERIFY(bffSecretKeeper().isSettled());
    QVERIFY(!m_secrets->contains(BffKeys::token));
    QVERIFY(!fileHasEntry(BffSecretKeeper::revokedMarker(BffKeys::token)));

    // The clear copy of an older installation is a record too.
    QJsonObject older;
    older.insert(PreferencesStore::prefix + BffKeys::token, QStringLiteral("legacy-token"));
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(older).toJson());
    file.close();
    openPreferences();
    QVERIFY(BffCredentials::hasStoredSession());
}

// Signed out while the keyring would not take the removal, signed in again while it held the new token until the
// application had ended: the next start keeps the new token, told from the revoked one by the marker, which holds
// neither in clear.
void TestBffAppStorage::aSignInTheStoreTakesLateOutlivesTheSignOutBeforeIt()
{
    OutlivingSecretStore keyring;
    {
        const auto front = keyring.startRun(OutlivingSecretStore::Mood::answers);
        openPreferences(front);
        QVERIFY(outcomeOf(BffCredentials::saveToken(QStringLiteral("token-old-4e1c"), std::nullopt)).value);
        QTRY_VERIFY(bffSecretKeeper().isSettled());
        front->setMood(OutlivingSecretStore::Mood::refuses);
        QVERIFY(outcomeOf(BffCredentials::clearToken()).value);
        QTRY_VERIFY(bffSecretKeeper().isSettled());
        QVERIFY(fileHasEntry(BffSecretKeeper::revokedMarker(BffKeys::token)));
        front->setMood(OutlivingSecretStore::Mood::holdsThenTakes);
        QVERIFY(outcomeOf(BffCredentials::saveToken(QStringLiteral("token-new-8b2d"), std::nullopt)).value);
        QTRY_COMPARE(front->waiting(), 1);
        QCOMPARE(*outcomeOf(BffCredentials::getToken()).value,
                 std::optional<QString>(QStringLiteral("token-new-8b2d")));
        QVERIFY(!fileContent().contains("token-"));
    }
    // The next start; the keyring took the new token as the last run ended.
    openPreferences(keyring.startRun(OutlivingSecretStore::Mood::answers));
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("token-new-8b2d")));
    QTRY_VERIFY(bffSecretKeeper().isSettled());
    QVERIFY(keyring.contains(BffKeys::token));
    QVERIFY(!fileHasEntry(BffSecretKeeper::revokedMarker(BffKeys::token)));
    // And the one after.
    openPreferences(keyring.startRun(OutlivingSecretStore::Mood::answers));
    QVERIFY(BffCredentials::hasStoredSession());
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("token-new-8b2d")));
}

// A marker written by the earlier version says nothing of the value it revoked: whatever the store holds under the
// key goes.
void TestBffAppStorage::aMarkerOfTheEarlierVersionRevokesWhateverIsStored()
{
    QVERIFY(outcomeOf(m_secrets->write(BffKeys::token, QStringLiteral("token-9f3a"))).ok());
    QJsonObject older;
    older.insert(PreferencesStore::prefix + BffSecretKeeper::revokedMarker(BffKeys::token), true);
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(older).toJson());
    file.close();
    openPreferences();
    QVERIFY(!BffCredentials::hasStoredSession());
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::nullopt);
    QTRY_VERIFY(bffSecretKeeper().isSettled());
    QVERIFY(!m_secrets->contains(BffKeys::token));
    QVERIFY(!fileHasEntry(BffSecretKeeper::revokedMarker(BffKeys::token)));
}

// Sign-outs the store never took, one after the other: the marker tells the last few revoked values apart, and past
// that revokes whatever the key holds, so that checking it stays cheap.
void TestBffAppStorage::aMarkerKeepsAFewEntriesThenRevokesWhateverIsStored()
{
    openPreferences();
    m_secrets->unavailable = true;
    const QString marker = PreferencesStore::prefix + BffSecretKeeper::revokedMarker(BffKeys::token);
    for (int signOut = 1; signOut <= 5; ++signOut) {
        QVERIFY(outcomeOf(BffCredentials::saveToken(QStringLiteral("token-%1").arg(signOut), std::nullopt)).value);
        QVERIFY(outcomeOf(BffCredentials::clearToken()).value);
        QTRY_VERIFY(bffSecretKeeper().isSettled());
        const QJsonValue stored = QJsonDocument::fromJson(fileContent()).object().value(marker);
        if (signOut <= 4)
            QCOMPARE(stored.toString().split(QLatin1Char(' ')).size(), signOut);
        else
            QCOMPARE(stored, QJsonValue(true));
    }
    QVERIFY(!fileContent().contains("token-"));

    // A later start whose store took the first sign-in all along.
    m_secrets->unavailable = false;
    QVERIFY(outcomeOf(m_secrets->write(BffKeys::token, QStringLiteral("token-1"))).ok());
    openPreferences();
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::nullopt);
    QTRY_VERIFY(bffSecretKeeper().isSettled());
    QVERIFY(!m_secrets->contains(BffKeys::token));
    QVERIFY(!fileHasEntry(BffSecretKeeper::revokedMarker(BffKeys::token)));
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_app_storage, TestBffAppStorage)
#include "tst_bff_app_storage.moc"
