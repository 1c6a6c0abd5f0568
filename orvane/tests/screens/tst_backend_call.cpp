// A screen's backend call against the fixture backend: the answer comes back; a failure comes with its user-facing
// text; a 401 or 403 goes to the session-expiry check first, which keeps the session when the account is still
// served and otherwise signs out and replaces the pages, the caller's among them; a caller gone before the answer
// hears nothing, and a refusal then is checked by nobody.

#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "common/error_text.h"
#include "manager/window_feedback.h"
#include "screens/auth/backend_call.h"
#include "screens/auth/bff_auth.h"
#include "screens/shell/auth_gate.h"
#include "services/bff_test_support.h"
#include "services/fixture_backend_process.h"
#include "services/user_facing_error.h"
#include "sign_in_test_support.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include <QPointer>

class BackendCallTest : public QObject
{
    Q_OBJECT

private:
    FixtureBackendProcess m_backend;
    BffTestStores m_stores;
    QStringList m_uncaught;
    QString m_token;

    std::optional<QString> storedToken()
    {
        return QCoro::waitFor(BffService::instance()->getToken());
    }

    // The account asked for on behalf of `page`.
    std::optional<BackendOutcome<BffMeResponse>> fetchMeFor(QWidget *page)
    {
        return resultOf(callBackendFor(page, BffService::instance()->fetchMe()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        setUncaughtErrorSink([this](std::exception_ptr error) { m_uncaught << errorText(error); });
    }

    void init()
    {
        m_backend.reset();
        m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
        m_token = m_backend.tokenFor(FixtureBackendProcess::demoEmail);
        QCoro::waitFor(BffService::instance()->saveToken(m_token, std::nullopt));
        m_uncaught.clear();
    }

    void cleanup()
    {
        QVERIFY2(m_uncaught.isEmpty(), qPrintable(m_uncaught.join(QLatin1Char('\n'))));
        setSignInNavigator(nullptr);
        globalState().setFeedbackSurface(nullptr);
    }

    void cleanupTestCase()
    {
        setUncaughtErrorSink({});
    }

    void theAnswerComesBack()
    {
        QWidget page;
        const std::optional<BackendOutcome<BffMeResponse>> me = fetchMeFor(&page);
        QVERIFY(me && me->answer);
        QCOMPARE(me->answer->email, FixtureBackendProcess::demoEmail);
        QVERIFY(!me->error);
        QVERIFY(!me->sessionRefused);
        // A call without an answer answers too.
        const std::optional<BackendOutcome<void>> cleared =
            resultOf(callBackendFor(&page, BffService::instance()->clearToken()));
        QVERIFY(cleared && cleared->answer && !cleared->error);
    }

    void aFailureComesWithItsTextAndTheSessionCheckOnlyForARefusal_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("text");
        QTest::newRow("server error") << 500 << -1 << false << false << UserFacingTexts::serverBusy;
        // The account is served again when the check asks: the session stays.
        QTest::newRow("401 once") << 401 << 1 << true << false << UserFacingTexts::sessionExpired;
        QTest::newRow("403 once") << 403 << 1 << true << false << UserFacingTexts::sessionExpired;
        // Refused again: signed out, the pages replaced by a fresh gate.
        QTest::newRow("401 again") << 401 << 2 << true << true << UserFacingTexts::sessionExpired;
        QTest::newRow("403 again") << 403 << 2 << true << true << UserFacingTexts::sessionExpired;
    }

    void aFailureComesWithItsTextAndTheSessionCheckOnlyForARefusal()
    {
        QFETCH(int, status);
        QFETCH(int, times);
        QFETCH(bool, refused);
        QFETCH(bool, signedOut);
        QFETCH(QString, text);
        SignInWindow w(new QWidget);
        globalState().setFeedbackSurface(new WindowFeedback(w.navigator));
        setSignInNavigator(w.navigator, [] { return newGateWithPlainHomeShell(); });
        QPointer<QWidget> page = new QWidget;
        auto pushed = w.navigator->push(page);
        m_backend.clearRequests();
        m_backend.addFault(Json{{"path", "/v3/client/me"}, {"status", status}, {"times", times}});

        const std::optional<BackendOutcome<BffMeResponse>> me = fetchMeFor(page);
        QVERIFY(me);
        QVERIFY(!me->answer);
        QVERIFY(me->error);
        QCOMPARE(me->sessionRefused, refused);
        QCOMPARE(me->errorText(), text);
        // The request, and for a refusal the check's own.
        QCOMPARE(requestsTo(m_backend, "GET", "/v3/client/me"), refused ? 2 : 1);
        QCOMPARE(storedToken().has_value(), !signedOut);
        if (!signedOut) {
            QCOMPARE(w.navigator->depth(), 2);
            QCOMPARE(noticeText(*w.notices), QString());
            return;
        }
        // The caller goes with the replaced pages.
        QCOMPARE(w.navigator->depth(), 1);
        QVERIFY(qobject_cast<AuthGate *>(w.navigator->currentPage()));
        QTRY_VERIFY(!page);
        QTRY_COMPARE(noticeText(*w.notices), UserFacingTexts::sessionExpired);
    }

    void aCallerGoneBeforeTheAnswerHearsNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("answer") << 200;
        QTest::newRow("refusal") << 401;
    }

    void aCallerGoneBeforeTheAnswerHearsNothing()
    {
        QFETCH(int, status);
        Json late{{"path", "/v3/client/me"}, {"delay_ms", 300}};
        if (status != 200)
            late["status"] = status;
        m_backend.addFault(late);
        m_backend.clearRequests();
        auto *page = new QWidget;
        QCoro::Task<std::optional<BackendOutcome<BffMeResponse>>> running =
            callBackendFor(page, BffService::instance()->fetchMe());
        delete page;
        QVERIFY(!resultOf(std::move(running)));
        // No check asked again, and the session is as it was.
        QCOMPARE(requestsTo(m_backend, "GET", "/v3/client/me"), 1);
        QCOMPARE(storedToken(), std::optional<QString>(m_token));
    }
};

ORVANE_QTEST_MAIN(tst_backend_call, BackendCallTest)
#include "tst_backend_call.moc"
