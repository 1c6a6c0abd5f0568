// The account's stored values: token, expiry, saved sign-in, the protected store with its clear-text fallback,
// and the one token cache of the process.

#include "bff_test_support.h"
#include "support/held_secret_store.h"
#include "support/slow_secret_store.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

class TestBffCredentials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void tokenWithoutQuotes();
    void expiryOnlyWhenGiven();
    void clearTokenKeepsSavedValues();
    void clearTextFallback();
    void savedPassword();
    void oneTokenCacheForTheProcess();
    void clearDuringReadLeavesNoStaleToken();
    void storeFailuresReachTheCaller();
    void secretsNeverHoldUpTheAccount_data();
    void secretsNeverHoldUpTheAccount();

private:
    BffTestStores m_stores;
};

void TestBffCredentials::init()
{
    m_stores = resetBffClientState(endpointsOf(QStringLiteral("http://127.0.0.1:9")));
}

// Quotes anywhere in the token are stripped, not only at its ends: "abc"def" is stored and read
// back as abcdef.
void TestBffCredentials::tokenWithoutQuotes()
{
    QVERIFY(outcomeOf(BffCredentials::saveToken(QStringLiteral("\"abc\"def\""), std::nullopt)).value);
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("abcdef")));
    // The token goes to the protected store only; the preferences never get a clear copy.
    QVERIFY(m_stores.secrets->contains(BffKeys::token));
    QVERIFY(!m_stores.preferences->contains(BffKeys::token));
    // Dropping the in-process cache makes the next read go to the secret store, which shows that
    // the stored form is also unquoted.
    BffCredentials::forgetCachedToken();
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("abcdef")));
    QCOMPARE(*outcomeOf(BffCredentials::isLoggedIn()).value, true);
}

void TestBffCredentials::expiryOnlyWhenGiven()
{
    // A preset expiry shows what each kind of save does to it.
    m_stores.preferences->setText(BffKeys::expiresAt, QStringLiteral("1700000000"));
    // std::nullopt means no expiry was given, so the stored 1700000000 stays as it was.
    outcomeOf(BffCredentials::saveToken(QStringLiteral("t"), std::nullopt));
    QCOMPARE(m_stores.preferences->text(BffKeys::expiresAt), std::optional<QString>(QStringLiteral("1700000000")));
    // An empty but present expiry is written as given: the key stays and now holds an empty
    // string.
    outcomeOf(BffCredentials::saveToken(QStringLiteral("t"), QString()));
    QCOMPARE(m_stores.preferences->text(BffKeys::expiresAt), std::optional<QString>(QString()));
}

void TestBffCredentials::clearTokenKeepsSavedValues()
{
    // Every kind of stored value is filled first so the clear below can be checked against each
    // one.
    outcomeOf(BffCredentials::saveToken(QStringLiteral("t"), QStringLiteral("1")));
    outcomeOf(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QStringLiteral("pw"), true));
    outcomeOf(BffCredentials::saveAuthData(QStringLiteral("{\"k\":1}")));
    m_stores.preferences->setText(BffKeys::lastSuccessBaseUrl, QStringLiteral("http://127.0.0.1:9"));

    // Clearing through the service removes the token, the expiry and the cached account answer,
    // and keeps the saved email, the password, the auth data and the last working base address.
    QVERIFY(outcomeOf(BffService::instance()->clearToken()).value);
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::nullopt);
    QCOMPARE(*outcomeOf(BffCredentials::isLoggedIn()).value, false);
    QVERIFY(!m_stores.secrets->contains(BffKeys::token));
    QVERIFY(!m_stores.preferences->contains(BffKeys::expiresAt));
    QCOMPARE(BffCredentials::getSavedEmail(), std::optional<QString>(QStringLiteral("a@example.com")));
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value, std::optional<QString>(QStringLiteral("pw")));
    QVERIFY(m_stores.secrets->contains(BffKeys::authData));
    QVERIFY(m_stores.preferences->contains(BffKeys::lastSuccessBaseUrl));
    QVERIFY(!BffService::cachedMe());
}

void TestBffCredentials::clearTextFallback()
{
    // An older installation kept the token and password in the clear.
    m_stores.preferences->setText(BffKeys::token, QStringLiteral("legacy"));
    // The saved password is only handed out while the save-password flag is on, so the legacy case
    // sets the flag as well.
    m_stores.preferences->setFlag(BffKeys::savePassword, true);
    m_stores.preferences->setText(BffKeys::savedPassword, QStringLiteral("old-pw"));
    // With nothing in the secret store, both reads fall back to the clear-text preference values.
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("legacy")));
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value, std::optional<QString>(QStringLiteral("old-pw")));

    // The next write protects the value and drops the clear copy.
    outcomeOf(BffCredentials::saveToken(QStringLiteral("fresh"), std::nullopt));
    QVERIFY(m_stores.secrets->contains(BffKeys::token));
    QVERIFY(!m_stores.preferences->contains(BffKeys::token));

    // A removal removes both forms.
    outcomeOf(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QString(), true));
    QVERIFY(!m_stores.preferences->contains(BffKeys::savedPassword));
    QVERIFY(!m_stores.secrets->contains(BffKeys::savedPassword));
}

void TestBffCredentials::savedPassword()
{
    // The option was never written: it reads as on, yet no password is handed out.
    QCOMPARE(BffCredentials::getSavePasswordOption(), true);
    // This password is written straight to the secret store, not through setSavedCredentials, and
    // the read below still gives nothing.
    QVERIFY(outcomeOf(m_stores.secrets->write(BffKeys::savedPassword, QStringLiteral("pw"))).value);
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value, std::nullopt);

    // Saving through setSavedCredentials with the option on makes the password readable.
    outcomeOf(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QStringLiteral("pw2"), true));
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value, std::optional<QString>(QStringLiteral("pw2")));

    // Option on with an empty password removes the saved one.
    outcomeOf(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QString(), true));
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value, std::nullopt);

    // Turning the option off stores the email and the option, and drops any saved password, even
    // the one passed in this call.
    outcomeOf(BffCredentials::setSavedCredentials(QStringLiteral("b@example.com"), QStringLiteral("pw3"), false));
    QCOMPARE(BffCredentials::getSavePasswordOption(), false);
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value, std::nullopt);
    QVERIFY(!m_stores.secrets->contains(BffKeys::savedPassword));
    QCOMPARE(BffCredentials::getSavedEmail(), std::optional<QString>(QStringLiteral("b@example.com")));
}

void TestBffCredentials::oneTokenCacheForTheProcess()
{
    const std::shared_ptr<BffService> first = BffService::instance();
    outcomeOf(first->saveToken(QStringLiteral("shared"), std::nullopt));
    // Resetting the base-address cache makes instance() return a new object, as the inequality
    // below checks, while the token cache survives.
    BffService::resetBaseUrlCache();
    const std::shared_ptr<BffService> second = BffService::instance();
    QVERIFY(first != second);
    QCOMPARE(*outcomeOf(second->getToken()).value, std::optional<QString>(QStringLiteral("shared")));
    // Clearing through the second instance also empties what the first one reads.
    outcomeOf(second->clearToken());
    QCOMPARE(*outcomeOf(first->getToken()).value, std::nullopt);
}

void TestBffCredentials::clearDuringReadLeavesNoStaleToken()
{
    // This secret store answers after 100 ms, so a token read can still be pending while the clear
    // runs.
    auto slow = std::make_shared<SlowSecretStore>(std::chrono::milliseconds(100));
    installBffStorage(m_stores.preferences, slow);
    QVERIFY(outcomeOf(slow->write(BffKeys::token, QStringLiteral("old"))).value);
    // With the cache empty, getToken has to wait on the slow store.
    BffCredentials::forgetCachedToken();

    QCoro::Task<TaskOutcome<std::optional<QString>>> pendingRead = captureOutcome(BffCredentials::getToken());
    QVERIFY(outcomeOf(BffCredentials::clearToken()).value);
    // The read started before the clear, yet it must come back empty and not with "old".
    QCOMPARE(*QCoro::waitFor(pendingRead).value, std::nullopt);
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::nullopt);
}

void TestBffCredentials::storeFailuresReachTheCaller()
{
    // A new run whose protected store is locked: a token of an earlier run cannot be read.
    installBffStorage(m_stores.preferences, m_stores.secrets);
    BffCredentials::forgetCachedToken();
    // A locked store turns the read into an error, not an empty value.
    m_stores.secrets->unavailable = true;
    QVERIFY(outcomeOf(BffCredentials::getToken()).error);
    // With preference writes failing, a direct write throws std::runtime_error, while
    // setSavedCredentials hands that failure back as an error outcome.
    m_stores.preferences->failWrites = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_stores.preferences->setText(BffKeys::savedEmail, QString()));
    QVERIFY(outcomeOf(BffCredentials::setSavedCredentials(QString(), QString(), false)).error);
}

void TestBffCredentials::secretsNeverHoldUpTheAccount_data()
{
    using Answer = HeldSecretStore::Answer;
    QTest::addColumn<bool>("storeRunning");
    QTest::addColumn<int>("answer");
    // Whether the protected store ends up holding the secrets, and whether the user is told they will not be.
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("told");
    // With no service or a dismissed prompt, nothing is kept and the user is told. A late accept
    // keeps both secrets. A prompt that outlasts the store's time-out keeps nothing and tells
    // nothing.
    QTest::newRow("no secret service") << false << int(Answer::refuse) << false << true;
    QTest::newRow("prompt dismissed") << true << int(Answer::refuse) << false << true;
    QTest::newRow("prompt answered late") << true << int(Answer::accept) << true << false;
    QTest::newRow("prompt open past the store's time-out") << true << int(Answer::timeOut) << false << false;
}

void TestBffCredentials::secretsNeverHoldUpTheAccount()
{
    QFETCH(bool, storeRunning);
    QFETCH(int, answer);
    QFETCH(bool, kept);
    QFETCH(bool, told);
    std::shared_ptr<HeldSecretStore> held;
    std::shared_ptr<SecretStore> secrets;
    // Only a running store is a HeldSecretStore, whose replies the test gives by hand through
    // answer().
    if (storeRunning) {
        held = std::make_shared<HeldSecretStore>();
        secrets = held;
    } else {
        // Without a running store, the secret store is whatever secretStore() returns after
        // nullptr is installed.
        installSecretStore(nullptr);
        secrets = secretStore();
    }
    installBffStorage(m_stores.preferences, secrets);
    BffSecretKeeper &keeper = bffSecretKeeper();
    // Counts the notRemembered emissions, which the "told" column expects to be one or zero.
    QSignalSpy telling(&keeper, &BffSecretKeeper::notRemembered);

    // What a sign-in writes ends at once, whatever the store does.
    QCoro::Task<> savingToken = BffCredentials::saveToken(QStringLiteral("t-1"), QStringLiteral("1"));
    // isReady right after the call shows the save finished without waiting for the store to
    // answer.
    QVERIFY(savingToken.isReady());
    QVERIFY(outcomeOf(std::move(savingToken)).ok());
    QCoro::Task<> savingPassword =
        BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QStringLiteral("pw"), true);
    QVERIFY(savingPassword.isReady());
    QVERIFY(outcomeOf(std::move(savingPassword)).ok());
    // The session holds for this run, also for a holder that reads the token again.
    BffCredentials::forgetCachedToken();
    QCOMPARE(*outcomeOf(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("t-1")));
    QCOMPARE(*outcomeOf(BffCredentials::getSavedPassword()).value, std::optional<QString>(QStringLiteral("pw")));

    if (held) {
        // Only one write is pending although two secrets were saved; the second is asked for only
        // after the first gets its answer.
        QCOMPARE(held->waiting(), 1);
        held->answer(HeldSecretStore::Answer(answer));
    }
    // QTRY_VERIFY keeps running the event loop until the keeper reports it has settled.
    QTRY_VERIFY(keeper.isSettled());
    // In the time-out row remembered() is still true, since the user was not told, while "kept" is
    // false because nothing reached the store.
    QCOMPARE(keeper.remembered(), !told);
    // Told once, although both secrets were refused.
    QCOMPARE(telling.size(), told ? 1 : 0);
    // After a refusal the store is asked nothing more in this run (each ask would prompt again).
    if (held)
        QCOMPARE(held->writesAsked(), told ? 1 : 2);
    // "Kept" needs a running store that holds both the token and the saved password.
    QCOMPARE(held && held->contains(BffKeys::token) && held->contains(BffKeys::savedPassword), kept);
    // Never a copy in the clear.
    QVERIFY(!m_stores.preferences->contains(BffKeys::token));
    QVERIFY(!m_stores.preferences->contains(BffKeys::savedPassword));
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_credentials, TestBffCredentials)
#include "tst_bff_credentials.moc"
