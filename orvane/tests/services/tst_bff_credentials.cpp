// The account's stored values: token, expiry, saved sign-in, the protected store with its clear-text fallback,
// and the one token cache of the process.

#include "bff_test_support.h"
#include "support/slow_secret_store.h"
#include "support/test_registry.h"

#include <QCoroTimer>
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

private:
    BffTestStores m_stores;
};

void TestBffCredentials::init()
{
    m_stores = resetBffClientState(endpointsOf(QStringLiteral("http://127.0.0.1:9")));
}

void TestBffCredentials::tokenWithoutQuotes()
{
    QVERIFY(awaitOutcome(BffCredentials::saveToken(QStringLiteral("\"abc\"def\""), std::nullopt)).value);
    QCOMPARE(*awaitOutcome(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("abcdef")));
    QVERIFY(m_stores.secrets->contains(BffKeys::token));
    QVERIFY(!m_stores.preferences->contains(BffKeys::token));
    BffCredentials::forgetCachedToken();
    QCOMPARE(*awaitOutcome(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("abcdef")));
    QCOMPARE(*awaitOutcome(BffCredentials::isLoggedIn()).value, true);
}

void TestBffCredentials::expiryOnlyWhenGiven()
{
    m_stores.preferences->setText(BffKeys::expiresAt, QStringLiteral("1700000000"));
    awaitOutcome(BffCredentials::saveToken(QStringLiteral("t"), std::nullopt));
    QCOMPARE(m_stores.preferences->text(BffKeys::expiresAt), std::optional<QString>(QStringLiteral("1700000000")));
    awaitOutcome(BffCredentials::saveToken(QStringLiteral("t"), QString()));
    QCOMPARE(m_stores.preferences->text(BffKeys::expiresAt), std::optional<QString>(QString()));
}

void TestBffCredentials::clearTokenKeepsSavedValues()
{
    awaitOutcome(BffCredentials::saveToken(QStringLiteral("t"), QStringLiteral("1")));
    awaitOutcome(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QStringLiteral("pw"), true));
    awaitOutcome(BffCredentials::saveAuthData(QStringLiteral("{\"k\":1}")));
    m_stores.preferences->setText(BffKeys::lastSuccessBaseUrl, QStringLiteral("http://127.0.0.1:9"));

    QVERIFY(awaitOutcome(BffService::instance()->clearToken()).value);
    QCOMPARE(*awaitOutcome(BffCredentials::getToken()).value, std::nullopt);
    QCOMPARE(*awaitOutcome(BffCredentials::isLoggedIn()).value, false);
    QVERIFY(!m_stores.secrets->contains(BffKeys::token));
    QVERIFY(!m_stores.preferences->contains(BffKeys::expiresAt));
    QCOMPARE(BffCredentials::getSavedEmail(), std::optional<QString>(QStringLiteral("a@example.com")));
    QCOMPARE(*awaitOutcome(BffCredentials::getSavedPassword()).value, std::optional<QString>(QStringLiteral("pw")));
    QVERIFY(m_stores.secrets->contains(BffKeys::authData));
    QVERIFY(m_stores.preferences->contains(BffKeys::lastSuccessBaseUrl));
    QVERIFY(!BffService::cachedMe());
}

void TestBffCredentials::clearTextFallback()
{
    // An older installation kept the token and password in the clear.
    m_stores.preferences->setText(BffKeys::token, QStringLiteral("legacy"));
    m_stores.preferences->setFlag(BffKeys::savePassword, true);
    m_stores.preferences->setText(BffKeys::savedPassword, QStringLiteral("old-pw"));
    QCOMPARE(*awaitOutcome(BffCredentials::getToken()).value, std::optional<QString>(QStringLiteral("legacy")));
    QCOMPARE(*awaitOutcome(BffCredentials::getSavedPassword()).value, std::optional<QString>(QStringLiteral("old-pw")));

    // The next write protects the value and drops the clear copy.
    awaitOutcome(BffCredentials::saveToken(QStringLiteral("fresh"), std::nullopt));
    QVERIFY(m_stores.secrets->contains(BffKeys::token));
    QVERIFY(!m_stores.preferences->contains(BffKeys::token));

    // A removal removes both forms.
    awaitOutcome(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QString(), true));
    QVERIFY(!m_stores.preferences->contains(BffKeys::savedPassword));
    QVERIFY(!m_stores.secrets->contains(BffKeys::savedPassword));
}

void TestBffCredentials::savedPassword()
{
    // The option was never written: it reads as on, yet no password is handed out.
    QCOMPARE(BffCredentials::getSavePasswordOption(), true);
    QVERIFY(awaitOutcome(m_stores.secrets->write(BffKeys::savedPassword, QStringLiteral("pw"))).value);
    QCOMPARE(*awaitOutcome(BffCredentials::getSavedPassword()).value, std::nullopt);

    awaitOutcome(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QStringLiteral("pw2"), true));
    QCOMPARE(*awaitOutcome(BffCredentials::getSavedPassword()).value, std::optional<QString>(QStringLiteral("pw2")));

    // Option on with an empty password removes the saved one.
    awaitOutcome(BffCredentials::setSavedCredentials(QStringLiteral("a@example.com"), QString(), true));
    QCOMPARE(*awaitOutcome(BffCredentials::getSavedPassword()).value, std::nullopt);

    awaitOutcome(BffCredentials::setSavedCredentials(QStringLiteral("b@example.com"), QStringLiteral("pw3"), false));
    QCOMPARE(BffCredentials::getSavePasswordOption(), false);
    QCOMPARE(*awaitOutcome(BffCredentials::getSavedPassword()).value, std::nullopt);
    QVERIFY(!m_stores.secrets->contains(BffKeys::savedPassword));
    QCOMPARE(BffCredentials::getSavedEmail(), std::optional<QString>(QStringLiteral("b@example.com")));
}

void TestBffCredentials::oneTokenCacheForTheProcess()
{
    const std::shared_ptr<BffService> first = BffService::instance();
    awaitOutcome(first->saveToken(QStringLiteral("shared"), std::nullopt));
    BffService::resetBaseUrlCache();
    const std::shared_ptr<BffService> second = BffService::instance();
    QVERIFY(first != second);
    QCOMPARE(*awaitOutcome(second->getToken()).value, std::optional<QString>(QStringLiteral("shared")));
    awaitOutcome(second->clearToken());
    QCOMPARE(*awaitOutcome(first->getToken()).value, std::nullopt);
}

void TestBffCredentials::clearDuringReadLeavesNoStaleToken()
{
    auto slow = std::make_shared<SlowSecretStore>(std::chrono::milliseconds(100));
    installBffStorage(m_stores.preferences, slow);
    QVERIFY(awaitOutcome(slow->write(BffKeys::token, QStringLiteral("old"))).value);
    BffCredentials::forgetCachedToken();

    QCoro::Task<AwaitedOutcome<std::optional<QString>>> pendingRead = captureOutcome(BffCredentials::getToken());
    QVERIFY(awaitOutcome(BffCredentials::clearToken()).value);
    QCOMPARE(*QCoro::waitFor(pendingRead).value, std::nullopt);
    QCOMPARE(*awaitOutcome(BffCredentials::getToken()).value, std::nullopt);
}

void TestBffCredentials::storeFailuresReachTheCaller()
{
    m_stores.secrets->unavailable = true;
    QVERIFY(awaitOutcome(BffCredentials::getToken()).error);
    m_stores.preferences->failWrites = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_stores.preferences->setText(BffKeys::savedEmail, QString()));
    QVERIFY(awaitOutcome(BffCredentials::setSavedCredentials(QString(), QString(), false)).error);
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_credentials, TestBffCredentials)
#include "tst_bff_credentials.moc"
