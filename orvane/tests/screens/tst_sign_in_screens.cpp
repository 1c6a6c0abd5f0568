// The sign-in screens offscreen against the fixture backend: the sign-in screen's failures (wrong password, unknown
// e-mail, server down, a timed-out first try, a slow server), the saved password, registration and password reset
// with the fixture's e-mail code, one error in one place that moves nothing, the keyboard's focus and Tab order,
// what assistive technology reads, the developer sign-in page, the sign-in gate with a stored session, the
// session-expiry handler, and a sign-out that holds across starts whatever the protected store does. Imports need the
// controller and the real core: tst_sign_in_root covers them.

#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "common/error_text.h"
#include "common/preferences.h"
#include "manager/window_feedback.h"
#include "screens/auth/bff_auth.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_page.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/shell/auth_gate.h"
#include "services/bff_app_storage.h"
#include "services/bff_test_support.h"
#include "services/fixture_backend_process.h"
#include "services/user_facing_error.h"
#include "sign_in_test_support.h"
#include "support/accessibility_tree.h"
#include "support/grabs.h"
#include "support/outliving_secret_store.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"
#include "widgets/busy_button.h"
#include "widgets/small_elements.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Short names for the fixture backend's demo account, used both in the data rows and in the tests
// that type into the forms.
const QString demoEmail = FixtureBackendProcess::demoEmail;
const QString demoPassword = FixtureBackendProcess::demoPassword;

// Gives a named label's text only while that label is shown within parent. A label that is absent
// or hidden reads as an empty string, so a hidden error box and an empty one compare alike in the
// checks below.
QString labelText(const QWidget *parent, const QString &name)
{
    auto *label = childNamed<QLabel>(parent, name);
    return label && label->isVisibleTo(parent) ? label->text() : QString();
}

// Looks up the account dialog by object name among all of the window's descendants. A null result
// is how the tests tell that a failure stayed in the form's own error box and no dialog opened
// beside it.
QWidget *openDialog(const QWidget &window)
{
    return window.findChild<QWidget *>(QStringLiteral("accountDialog"));
}

} // namespace

// Each test builds its own window around a screen through SignInWindow and drives it with typed
// text and clicks. One fixture backend process serves the whole run; init resets it and the client
// state before every test, and cleanup fails any test that left an uncaught error behind.
class SignInScreensTest : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and reset in init, so the faults, recorded requests and
    // sessions of one test never reach the next.
    FixtureBackendProcess backend;
    // The in-memory preference and secret stores from the latest resetBffClientState call. Tests
    // stage what a start finds by setting secrets->unavailable or by editing preferences directly.
    BffTestStores stores;
    // Texts of the errors handed to the uncaught-error sink during the current test. cleanup turns
    // any entry into a failure.
    QStringList uncaught;
    // Counted by the completion callback of every LoginScreen made through newLoginScreen. A test
    // that expects a failed sign-in checks that it is still 0.
    int signInsCompleted = 0;

    // Blocks on the service's asynchronous token read. std::nullopt means no token is held, which
    // is how tests check that a failed or expired sign-in left none.
    std::optional<QString> storedToken()
    {
        return QCoro::waitFor(BffService::instance()->getToken());
    }
    // Saves a token synchronously, passing std::nullopt as the second argument, to put a session
    // on record before a gate is built.
    void storeToken(const QString &token)
    {
        QCoro::waitFor(BffService::instance()->saveToken(token, std::nullopt));
    }
    // The screen is created without a parent and handed to SignInWindow as the window's first
    // page. The callback does nothing but count completed sign-ins.
    LoginScreen *newLoginScreen()
    {
        return new LoginScreen([this] { ++signInsCompleted; });
    }
    // The configuration fetch refused: a sign-in stops after the token arrived, before the import.
    void refuseConfiguration()
    {
        // Unlike the faults below that pass "times", this one has no count, so it applies to every
        // configuration request of the test. A sign-in with good credentials therefore gets its
        // token and then fails before any import.
        backend.addFault(Json{{"path", "/v3/client/subscription/config"}, {"status", 500}});
    }
    // Types into both fields and clicks the button, but does not wait for the result. Callers
    // create their attemptFinished spy before calling it, so the signal cannot fire unseen.
    void signIn(LoginScreen *screen, const QString &email, const QString &password)
    {
        typeInto(screen, QStringLiteral("email"), email);
        typeInto(screen, QStringLiteral("password"), password);
        clickOn(screen, QStringLiteral("loginButton"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The backend process starts only once, for all tests. If it cannot start, the run stops
        // here.
        QVERIFY(backend.start());
        // Errors that escape a coroutine are kept as text instead of being lost, so cleanup can
        // report them against the test that raised them.
        setUncaughtErrorSink([this](std::exception_ptr error) { uncaught << errorText(error); });
    }

    void init()
    {
        // The backend is reset first; then the client state is rebuilt against its base URL, and
        // the returned stores replace the previous test's.
        backend.reset();
        stores = resetBffClientState(endpointsOf(backend.baseUrl()));
        // Every test starts on the light theme; only grabs switches to dark, per row.
        setSignInTheme(false);
        signInsCompleted = 0;
        uncaught.clear();
    }

    void cleanup()
    {
        // Fails the test with every collected error text, one per line.
        QVERIFY2(uncaught.isEmpty(), qPrintable(uncaught.join(QLatin1Char('\n'))));
        // Unregisters the sign-out navigator. Tests that register one use a stack-local
        // SignInWindow, which is gone once the test returns.
        setSignInNavigator(nullptr);
    }

    void cleanupTestCase()
    {
        // An empty sink ends the collection after the last test.
        setUncaughtErrorSink({});
    }

    // The first two rows expect one and the same text, so a wrong password and an unknown e-mail
    // cannot be told apart on the screen. The third row uses good credentials and is stopped by
    // the refused configuration.
    void signInFailuresShowTheUserFacingText_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wrong password") << demoEmail << "not-the-password"
                                        << "邮箱或密码错误";
        QTest::newRow("unknown e-mail") << "nobody@example.com" << demoPassword << "邮箱或密码错误";
        QTest::newRow("configuration refused after the token") << demoEmail << demoPassword << "服务器繁忙，请稍后重试";
    }

    // refuseConfiguration is set for every row, but only the third row gets far enough to meet it.
    void signInFailuresShowTheUserFacingText()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        refuseConfiguration();
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        signIn(screen, email, password);
        // A false wait means attemptFinished never fired within 15 s against the local fixture.
        QVERIFY(finished.wait(15000));
        QCOMPARE(labelText(screen, QStringLiteral("loginErrorText")), shown);
        // After a failure the form can be used again: not busy, the button enabled, and the
        // completion callback never ran.
        QVERIFY(!screen->isBusy());
        QVERIFY(childNamed(screen, QStringLiteral("loginButton"))->isEnabled());
        QCOMPARE(signInsCompleted, 0);
        // A sign-in that stopped after the token arrived leaves none behind.
        QCOMPARE(storedToken(), std::nullopt);
    }

    // One click fires both field checks: a malformed e-mail and an empty password each get their
    // own message.
    void fieldChecksStopTheSignInBeforeAnyRequest()
    {
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        // Requests are cleared first, so the count at the end covers only this test's three
        // clicks.
        backend.clearRequests();
        typeInto(screen, QStringLiteral("email"), QStringLiteral("no-at-sign"));
        clickOn(screen, QStringLiteral("loginButton"));
        QCOMPARE(labelText(screen, QStringLiteral("emailError")), QStringLiteral("请输入有效的邮箱地址"));
        QCOMPARE(labelText(screen, QStringLiteral("passwordError")), QStringLiteral("请输入密码"));
        // An empty e-mail gets a different message from a malformed one. The next step shows that
        // spaces alone count as malformed, not as empty.
        typeInto(screen, QStringLiteral("email"), QString());
        clickOn(screen, QStringLiteral("loginButton"));
        QCOMPARE(labelText(screen, QStringLiteral("emailError")), QStringLiteral("请输入邮箱"));
        typeInto(screen, QStringLiteral("email"), QStringLiteral("   "));
        clickOn(screen, QStringLiteral("loginButton"));
        QCOMPARE(labelText(screen, QStringLiteral("emailError")), QStringLiteral("请输入有效的邮箱地址"));
        // None of the three attempts reached the login endpoint.
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/login"), 0);
    }

    void serverDownShowsTheNetworkText()
    {
        // Points the client at a port that freeLoopbackPort reports as free, with nothing
        // listening on it, so the connection itself fails instead of the backend answering.
        stores =
            resetBffClientState(endpointsOf(QStringLiteral("http://127.0.0.1:%1").arg(test_ports::freeLoopbackPort())));
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        signIn(screen, demoEmail, demoPassword);
        QVERIFY(finished.wait(40000));
        // The text is the shared network text from UserFacingTexts rather than a literal, and the
        // failed attempt leaves no token behind.
        QCOMPARE(labelText(screen, QStringLiteral("loginErrorText")), UserFacingTexts::network);
        QVERIFY(!screen->isBusy());
        QCOMPARE(storedToken(), std::nullopt);
    }

    void aTimedOutFirstTryIsRepeatedOnce()
    {
        // The first sign-in request is never answered; the retry gets through and stops at the configuration.
        backend.addFault(Json{{"path", "/v3/client/auth/login"}, {"hang", true}, {"times", 1}});
        refuseConfiguration();
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        signIn(screen, demoEmail, demoPassword);
        // The hang is set for one request only. The count of 2 shows the client gave up on the
        // first request and sent exactly one more, and the single configuration request shows that
        // only the retry went on.
        QVERIFY(finished.wait(30000));
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/login"), 2);
        QCOMPARE(requestsTo(backend, "GET", "/v3/client/subscription/config"), 1);
        QCOMPARE(labelText(screen, QStringLiteral("loginErrorText")), QStringLiteral("服务器繁忙，请稍后重试"));
    }

    void aSlowServerShowsProgressAndTakesOneSignIn()
    {
        // Only the first login request is answered late, after 1.5 s. That leaves time to inspect
        // the busy state before attemptFinished fires.
        backend.addFault(Json{{"path", "/v3/client/auth/login"}, {"delay_ms", 1500}, {"times", 1}});
        refuseConfiguration();
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        signIn(screen, demoEmail, demoPassword);
        // Checked as soon as signIn returns, while the delayed request is still outstanding.
        QVERIFY(screen->isBusy());
        QVERIFY(childNamed<BusyButton>(screen, QStringLiteral("loginButton"))->isBusy());
        // While busy, every control of the form is disabled, including the buttons that lead to
        // other screens.
        for (const QString &control :
             {QStringLiteral("email"), QStringLiteral("password"), QStringLiteral("savePassword"),
              QStringLiteral("forgotPasswordButton"), QStringLiteral("registerButton"), QStringLiteral("loginButton")})
            QVERIFY2(!childNamed(screen, control)->isEnabled(), qPrintable(control));
        // A second click and Enter in the password field start nothing.
        clickOn(screen, QStringLiteral("loginButton"));
        // Return in the password field submits from the keyboard; with the form busy it must not
        // start a second attempt.
        QTest::keyClick(childNamed(screen, QStringLiteral("password")), Qt::Key_Return);
        QVERIFY(finished.wait(15000));
        // Exactly one attemptFinished and one login request: neither the second click nor Return
        // queued another attempt.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/login"), 1);
        QVERIFY(!screen->isBusy());
    }

    void savedCredentialsFillTheForm_data()
    {
        // Whether the saved credentials include the password or only the e-mail.
        QTest::addColumn<bool>("savePassword");
        QTest::newRow("password kept") << true;
        QTest::newRow("password not kept") << false;
    }

    void savedCredentialsFillTheForm()
    {
        QFETCH(bool, savePassword);
        // The credentials are saved before the screen exists, so the screen's own load fills the
        // form. The e-mail is compared with QTRY because that load finishes asynchronously.
        QCoro::waitFor(BffService::instance()->setSavedCredentials(demoEmail, demoPassword, savePassword));
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QTRY_COMPARE(childNamed<QLineEdit>(screen, QStringLiteral("email"))->text(), demoEmail);
        QCOMPARE(childNamed<QLineEdit>(screen, QStringLiteral("password"))->text(),
                 savePassword ? demoPassword : QString());
        QCOMPARE(childNamed<CommonCheckBox>(screen, QStringLiteral("savePassword"))->isChecked(), savePassword);
        // A kept password cannot be shown; once emptied, what the user types can.
        QWidget *eye = childNamed(screen, QStringLiteral("passwordVisibility"));
        // The eye that reveals the password is hidden while the field holds a kept password, and
        // shown when nothing was filled. Clearing the field brings it back, so only typed text can
        // ever be revealed.
        QCOMPARE(eye->isVisible(), !savePassword);
        childNamed<QLineEdit>(screen, QStringLiteral("password"))->clear();
        QVERIFY(eye->isVisible());
    }

    // The box starts ticked on a fresh state, so a sign-in keeps the password in the secret store
    // and never in the preferences. The refused configuration stops it before any import.
    void theSavedPasswordStaysInTheProtectedStore()
    {
        refuseConfiguration();
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        // Spaces around the e-mail are trimmed before it is saved: the saved e-mail compares equal
        // to the plain demo address.
        signIn(screen, QStringLiteral("  ") + demoEmail + QStringLiteral(" "), demoPassword);
        QVERIFY(finished.wait(15000));
        QVERIFY(stores.secrets->contains(BffKeys::savedPassword));
        QVERIFY(!stores.preferences->contains(BffKeys::savedPassword));
        QCOMPARE(BffService::instance()->getSavedEmail(), std::optional<QString>(demoEmail));

        // Shown or hidden, the password field gives nothing to the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        auto *password = childNamed<QLineEdit>(screen, QStringLiteral("password"));
        // The same copy-and-cut check runs twice: first in Password echo mode, then in Normal mode
        // after a click on the eye. Both times the clipboard keeps its earlier text and the field
        // keeps its whole content, so the cut removed nothing either.
        for (bool shown : {false, true}) {
            if (shown)
                clickOn(screen, QStringLiteral("passwordVisibility"));
            QCOMPARE(password->echoMode(), shown ? QLineEdit::Normal : QLineEdit::Password);
            password->setFocus();
            password->selectAll();
            QTest::keySequence(password, QKeySequence::Copy);
            QTest::keySequence(password, QKeySequence::Cut);
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
            QCOMPARE(password->text(), demoPassword);
        }

        // Unticked, the next sign-in removes the kept password.
        clickOn(screen, QStringLiteral("savePassword"));
        clickOn(screen, QStringLiteral("loginButton"));
        QVERIFY(finished.wait(15000));
        QVERIFY(!stores.secrets->contains(BffKeys::savedPassword));
        QVERIFY(!QCoro::waitFor(BffService::instance()->getSavedPassword()));
    }

    // The register screen is pushed over a plain first page. The coroutine awaits the push and
    // stores its result once the screen closes.
    void registrationStoresASessionAndClosesWithTrue()
    {
        SignInWindow w(new QWidget);
        auto *screen = new RegisterScreen;
        std::optional<QVariant> result;
        // The lambda is invoked at once and takes its state as arguments instead of captures.
        // Arguments are copied into the coroutine frame, so they outlive the temporary lambda
        // object. pushed keeps the task alive for the whole test.
        auto pushed = [](Navigator *navigator, QWidget *page, std::optional<QVariant> *out) -> QCoro::Task<> {
            *out = co_await navigator->push(page);
        }(w.navigator, screen, &result);
        QSignalSpy failed(screen, &RegisterScreen::attemptFailed);

        // Five characters are refused by the check, without a request.
        typeInto(screen, QStringLiteral("email"), QStringLiteral("new-user@example.com"));
        // Five characters fail the length check. The next attempt shows that six, 123456, pass it.
        typeInto(screen, QStringLiteral("password"), QStringLiteral("12345"));
        clickOn(screen, QStringLiteral("registerSubmit"));
        QCOMPARE(labelText(screen, QStringLiteral("passwordError")), QStringLiteral("密码长度至少6位"));
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/register"), 0);

        // A known e-mail: the backend's message once, in the box (no dialog besides).
        typeInto(screen, QStringLiteral("email"), demoEmail);
        // 123456 passes the length check, so this attempt reaches the backend, which refuses the
        // demo e-mail as already registered.
        typeInto(screen, QStringLiteral("password"), QStringLiteral("123456"));
        clickOn(screen, QStringLiteral("registerSubmit"));
        QVERIFY(failed.wait(15000));
        QCOMPARE(labelText(screen, QStringLiteral("registerErrorText")), QStringLiteral("该邮箱已被注册"));
        QVERIFY(!openDialog(w.window));

        // Only the e-mail changes; the password field still holds 123456 from the previous
        // attempt.
        typeInto(screen, QStringLiteral("email"), QStringLiteral("new-user@example.com"));
        clickOn(screen, QStringLiteral("registerSubmit"));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
        // The screen closes with true, leaving the navigator on its single first page with a
        // session stored.
        QCOMPARE(*result, QVariant(true));
        QVERIFY(storedToken().has_value());
        QCOMPARE(BffService::cachedMe()->email, QStringLiteral("new-user@example.com"));
        QCOMPARE(w.navigator->depth(), 1);
    }

    // Takes the reset screen through its own checks and the code the fixture issued, then proves
    // with a direct login that the new password works.
    void passwordResetWithTheFixturesCode()
    {
        SignInWindow w(new QWidget);
        auto *screen = new ForgotPasswordScreen;
        auto pushed = w.navigator->push(screen);
        QSignalSpy codeSent(screen, &ForgotPasswordScreen::codeRequestFinished);
        QSignalSpy reset(screen, &ForgotPasswordScreen::resetFinished);
        auto *sendCode = childNamed<BusyButton>(screen, QStringLiteral("sendCodeButton"));

        // Only spaces: no request.
        typeInto(screen, QStringLiteral("email"), QStringLiteral("   "));
        clickOn(screen, QStringLiteral("sendCodeButton"));
        // Spaces alone count as a malformed address, the same as on the sign-in screen.
        QCOMPARE(labelText(screen, QStringLiteral("resetErrorText")), QStringLiteral("请输入有效的邮箱地址"));
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/sendEmailCode"), 0);

        typeInto(screen, QStringLiteral("email"), demoEmail);
        clickOn(screen, QStringLiteral("sendCodeButton"));
        QVERIFY(codeSent.wait(15000));
        // After a code is sent, the button shows the countdown's starting text and stays disabled
        // while the countdown runs.
        QCOMPARE(sendCode->text(), QStringLiteral("60秒"));
        QVERIFY(!sendCode->isEnabled());
        QVERIFY(screen->isCountdownRunning());
        QTRY_COMPARE(noticeText(*w.notices), QStringLiteral("验证码已发送，请查收邮箱"));
        // The fixture hands back the code it issued for the address, so no mail is received. The
        // code is 6 characters long.
        const QString code = backend.emailCode(demoEmail);
        QCOMPARE(code.size(), 6);

        // Differing repetitions are refused before any request.
        typeInto(screen, QStringLiteral("emailCode"), code);
        typeInto(screen, QStringLiteral("newPassword"), QStringLiteral("new-secret-1"));
        // The repetition differs from the new password in its last character, so the screen
        // refuses before any request to the reset endpoint.
        typeInto(screen, QStringLiteral("repeatedPassword"), QStringLiteral("new-secret-2"));
        clickOn(screen, QStringLiteral("resetSubmit"));
        QCOMPARE(labelText(screen, QStringLiteral("resetErrorText")), QStringLiteral("两次输入的密码不一致"));
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/forget"), 0);

        // A wrong code: the backend's text once, in the box (no dialog besides).
        typeInto(screen, QStringLiteral("emailCode"), QStringLiteral("000000"));
        // The repetition now matches. The wrong code passes the form's checks and reaches the
        // backend, whose message lands in the error box.
        typeInto(screen, QStringLiteral("repeatedPassword"), QStringLiteral("new-secret-1"));
        clickOn(screen, QStringLiteral("resetSubmit"));
        QVERIFY(reset.wait(15000));
        QCOMPARE(labelText(screen, QStringLiteral("resetErrorText")), QStringLiteral("邮箱验证码有误"));
        QVERIFY(!openDialog(w.window));

        // The correct code with a leading space: the reset succeeds, so the screen trims the code
        // before it is sent.
        typeInto(screen, QStringLiteral("emailCode"), QStringLiteral(" ") + code);
        clickOn(screen, QStringLiteral("resetSubmit"));
        QVERIFY(reset.wait(15000));
        // Success opens the account dialog. Confirming it takes the reset screen off, back to the
        // single first page.
        QTRY_VERIFY(openDialog(w.window));
        QCOMPARE(labelText(openDialog(w.window), QStringLiteral("accountDialogText")),
                 QStringLiteral("密码重置成功，请返回登录页面登录"));
        clickOn(openDialog(w.window), QStringLiteral("accountDialogConfirm"));
        QTRY_COMPARE(w.navigator->depth(), 1);
        // Logs in through the service itself rather than through a screen, to confirm the backend
        // took the new password.
        const TaskOutcome<BffLoginResult> login =
            outcomeOf(BffService::instance()->login(demoEmail, QStringLiteral("new-secret-1")));
        QVERIFY2(login.ok(), qPrintable(login.errorText()));
    }

    void aFailedCodeRequestStartsNoCountdown()
    {
        SignInWindow w(new QWidget);
        auto *screen = new ForgotPasswordScreen;
        auto pushed = w.navigator->push(screen);
        QSignalSpy codeSent(screen, &ForgotPasswordScreen::codeRequestFinished);
        // A 400 whose body carries the backend's own message. The message is shown as it is in the
        // error box, and no countdown starts, so the user can ask again at once.
        backend.addFault(Json{{"path", "/v3/client/auth/sendEmailCode"},
                              {"status", 400},
                              {"body", R"({"error":{"code":"BAD_REQUEST","message":"发送过于频繁"}})"}});
        typeInto(screen, QStringLiteral("email"), demoEmail);
        clickOn(screen, QStringLiteral("sendCodeButton"));
        QVERIFY(codeSent.wait(15000));
        QVERIFY(!screen->isCountdownRunning());
        QVERIFY(childNamed(screen, QStringLiteral("sendCodeButton"))->isEnabled());
        QCOMPARE(labelText(screen, QStringLiteral("resetErrorText")), QStringLiteral("发送过于频繁"));
        QVERIFY(!openDialog(w.window));
    }

    // Each form opens in its first field and Tab walks it in reading order.
    void formsStartInTheirFirstFieldAndTabInReadingOrder_data()
    {
        QTest::addColumn<QString>("screen");
        // Each list starts with the widget that has focus when the form opens and ends with that
        // widget again, so the last Tab checks the wrap. The eye beside the sign-in password is
        // not among the stops.
        QTest::addColumn<QStringList>("tabStops");
        QTest::newRow("sign-in")
            << "login"
            << QStringList{"email",          "password", "savePassword", "loginButton", "forgotPasswordButton",
                           "registerButton", "email"};
        QTest::newRow("registration") << "register"
                                      << QStringList{"email", "password", "registerSubmit", "backToLogin", "email"};
        QTest::newRow("reset") << "reset"
                               << QStringList{
                                      "email",       "emailCode",   "sendCodeButton", "newPassword", "repeatedPassword",
                                      "resetSubmit", "backToLogin", "email"};
    }

    void formsStartInTheirFirstFieldAndTabInReadingOrder()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, tabStops);
        // The sign-in screen is the window's first page. The other two are pushed over a plain
        // page, and the test waits for the push animation to end before reading the focus.
        SignInWindow w(screen == u"login" ? static_cast<QWidget *>(newLoginScreen()) : new QWidget);
        if (screen != u"login") {
            QWidget *page = screen == u"register" ? static_cast<QWidget *>(new RegisterScreen)
                                                  : static_cast<QWidget *>(new ForgotPasswordScreen);
            QCoro::connect(w.navigator->push(page), this, [](QVariant) {});
            QTRY_VERIFY(!w.navigator->isAnimating());
        }
        w.window.activateWindow();
        // Focus exists only in an active window; before this wait QApplication::focusWidget could
        // still be null.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // The first entry is where the form put the focus. Each Tab adds the next focus widget's
        // name until the list is as long as the expected one, and an empty name records that no
        // widget had focus.
        QStringList visited{QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString()};
        while (visited.size() < tabStops.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        QCOMPARE(visited, tabStops);
    }

    // A form whose check or request failed keeps the focus: in the field to mend, else in the first field.
    void theFocusComesBackAfterAFailure_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        // Refused rows need the backend's answer; the others are refused by the screen's own
        // checks. focused names the widget expected to hold the focus afterwards.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("focused");
        // No e-mail sends focus to the e-mail field and no password to the password field. A
        // refusal by the backend sends it back to the first field.
        QTest::newRow("sign-in, no e-mail") << "login"
                                            << ""
                                            << "secret" << false << "email";
        QTest::newRow("sign-in, no password") << "login" << demoEmail << "" << false << "password";
        QTest::newRow("sign-in, refused") << "login" << demoEmail << "wrong-password" << true << "email";
        QTest::newRow("registration, short password") << "register" << demoEmail << "12345" << false << "password";
        QTest::newRow("registration, refused") << "register" << demoEmail << "123456" << true << "email";
        // The password becomes the new password, and its repetition gets -2 appended, so the two
        // always differ.
        QTest::newRow("reset, repetition differs")
            << "reset" << demoEmail << "new-secret-1" << false << "repeatedPassword";
    }

    void theFocusComesBackAfterAFailure()
    {
        QFETCH(QString, screen);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, refused);
        QFETCH(QString, focused);
        SignInWindow w(screen == u"login" ? static_cast<QWidget *>(newLoginScreen()) : new QWidget);
        QWidget *page = w.navigator->currentPage();
        if (screen != u"login") {
            page = screen == u"register" ? static_cast<QWidget *>(new RegisterScreen)
                                         : static_cast<QWidget *>(new ForgotPasswordScreen);
            QCoro::connect(w.navigator->push(page), this, [](QVariant) {});
            QTRY_VERIFY(!w.navigator->isAnimating());
        }
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        typeInto(page, QStringLiteral("email"), email);
        if (screen == u"reset") {
            typeInto(page, QStringLiteral("emailCode"), QStringLiteral("123456"));
            typeInto(page, QStringLiteral("newPassword"), password);
            typeInto(page, QStringLiteral("repeatedPassword"), password + QStringLiteral("-2"));
        } else {
            typeInto(page, QStringLiteral("password"), password);
        }
        // Submitted from the keyboard, on the button.
        const QString submit = screen == u"login" ? QStringLiteral("loginButton") : screen + QStringLiteral("Submit");
        auto *button = childNamed<QAbstractButton>(page, submit);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        if (refused) {
            // For refusals by the backend, the test waits for the error text and for the button to
            // be enabled again before reading the focus.
            QTRY_VERIFY_WITH_TIMEOUT(!labelText(page, screen + QStringLiteral("ErrorText")).isEmpty(), 15000);
            QTRY_VERIFY(button->isEnabled());
        }
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    }

    // A sign-out puts a fresh gate in place of the home shell, whose control held the focus; the gate may have decided
    // on the sign-in screen before it is placed (or after): either way the screen starts in its first field.
    void afterASignOutTheSignInScreenStartsInItsFirstField_data()
    {
        QTest::addColumn<bool>("decidedBefore");
        QTest::newRow("decided before it is placed") << true;
        QTest::newRow("decided once placed") << false;
    }

    void afterASignOutTheSignInScreenStartsInItsFirstField()
    {
        QFETCH(bool, decidedBefore);
        auto *home = new QWidget;
        // The first page has one button that takes the focus, so the sign-in screen must win the
        // focus back from a control that is about to be removed.
        auto *control = new QPushButton(QStringLiteral("退出"), home);
        SignInWindow w(home);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        control->setFocus(Qt::TabFocusReason);
        auto *gate = newGateWithPlainHomeShell();
        // With decidedBefore, the gate reaches the sign-in state while still off screen; otherwise
        // it decides after replaceAll has placed it.
        if (decidedBefore)
            QTRY_COMPARE_WITH_TIMEOUT(gate->shown(), AuthGate::Shown::signIn, 15000);
        // replaceAll swaps the whole stack for the gate, taking the focused button away with the
        // old page.
        w.navigator->replaceAll(gate);
        QTRY_COMPARE_WITH_TIMEOUT(gate->shown(), AuthGate::Shown::signIn, 15000);
        // The focus is read only after the transition has finished.
        QTRY_VERIFY(!w.navigator->isAnimating());
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("email"));
    }

    // What assistive technology reads on the sign-in screen: each input named by its label, the box by its text,
    // the eye by its tool tip, the buttons by their labels.
    void theSignInScreenReadsByItsLabels()
    {
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // The tree is read once, after the window is active, so the e-mail node's focused state
        // reflects the focus the screen set when it opened.
        const QList<AccessibleNode> tree = accessibleTree(&w.window);
        // When no node matches, the whole tree is logged, so a failure shows which names were read
        // instead.
        const auto has = [&tree](QAccessible::Role role, const QString &name) {
            const std::optional<AccessibleNode> node = accessibleNode(tree, role, name);
            if (!node)
                qWarning().noquote() << "missing" << name << "among:\n" << describeAccessibleTree(tree);
            return node;
        };
        const std::optional<AccessibleNode> email = has(QAccessible::EditableText, QStringLiteral("邮箱"));
        QVERIFY(email);
        QVERIFY(email->state.focused);
        const std::optional<AccessibleNode> password = has(QAccessible::EditableText, QStringLiteral("密码"));
        QVERIFY(password);
        // The password editor must be flagged as a password field, and the save box as checkable
        // and ticked, which is its default.
        QVERIFY(password->state.passwordEdit);
        const std::optional<AccessibleNode> save = has(QAccessible::CheckBox, QStringLiteral("保存密码"));
        QVERIFY(save);
        QVERIFY(save->state.checkable && save->state.checked);
        QVERIFY(has(QAccessible::Button, QStringLiteral("显示密码")));
        // The three buttons are found by their visible labels.
        for (const char *button : {"登录", "忘记密码", "注册账号"})
            QVERIFY(has(QAccessible::Button, QString::fromUtf8(button)));
    }

    // The error box keeps its room while empty: the controls under it stay where the pointer left them.
    void anErrorAppearsWithoutMovingTheForm_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("submit");
        // errorBox names the error container; the label inside it is named errorBox plus Text.
        QTest::addColumn<QString>("errorBox");
        QTest::newRow("sign-in") << "login"
                                 << "loginButton"
                                 << "loginError";
        QTest::newRow("registration") << "register"
                                      << "registerSubmit"
                                      << "registerError";
        QTest::newRow("reset") << "reset"
                               << "resetSubmit"
                               << "resetError";
    }

    void anErrorAppearsWithoutMovingTheForm()
    {
        QFETCH(QString, screen);
        QFETCH(QString, submit);
        QFETCH(QString, errorBox);
        QWidget *page = screen == u"login"      ? static_cast<QWidget *>(newLoginScreen())
                        : screen == u"register" ? static_cast<QWidget *>(new RegisterScreen)
                                                : static_cast<QWidget *>(new ForgotPasswordScreen);
        // 400 pixels wide.
        SignInWindow w(page, 400);
        QTRY_VERIFY(!w.navigator->isAnimating());
        QWidget *button = childNamed(page, submit);
        // Laid out (the first pass may still show a scroll bar).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // Taken in window coordinates, so a shift anywhere up the parent chain would show.
        const QPoint before = button->mapTo(&w.window, QPoint());
        typeInto(page, QStringLiteral("email"), demoEmail);
        if (screen == u"reset") {
            // Differing repetitions: refused on the spot.
            typeInto(page, QStringLiteral("emailCode"), QStringLiteral("123456"));
            typeInto(page, QStringLiteral("newPassword"), QStringLiteral("new-secret-1"));
            typeInto(page, QStringLiteral("repeatedPassword"), QStringLiteral("new-secret-2"));
        } else {
            // A wrong password, a known e-mail: refused by the backend.
            typeInto(page, QStringLiteral("password"), QStringLiteral("123456"));
        }
        clickOn(page, submit);
        QTRY_VERIFY_WITH_TIMEOUT(childNamed(page, errorBox)->isVisible(), 15000);
        // The reset row is refused by the screen's own check, and for it the button's state is not
        // required.
        QVERIFY(childNamed(page, submit)->isEnabled() || screen == u"reset");
        QTRY_VERIFY(!labelText(page, errorBox + QStringLiteral("Text")).isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // After one more layout pass the button is where it was before the error appeared.
        QCOMPARE(button->mapTo(&w.window, QPoint()), before);
    }

    // A field's message keeps its room while hidden: neither the card nor the button under it moves.
    void aFieldMessageAppearsWithoutMovingTheForm_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("submit");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The sign-in row leaves the e-mail empty, and the registration row types a five-character
        // password. Each row produces one field message from the screen's own checks.
        QTest::newRow("sign-in, no e-mail") << "login"
                                            << "loginButton"
                                            << "secret1"
                                            << "emailError";
        QTest::newRow("registration, short password") << "register"
                                                      << "registerSubmit"
                                                      << "12345"
                                                      << "passwordError";
    }

    void aFieldMessageAppearsWithoutMovingTheForm()
    {
        QFETCH(QString, screen);
        QFETCH(QString, submit);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QWidget *page =
            screen == u"login" ? static_cast<QWidget *>(newLoginScreen()) : static_cast<QWidget *>(new RegisterScreen);
        SignInWindow w(page, 400);
        QTRY_VERIFY(!w.navigator->isAnimating());
        QWidget *button = childNamed(page, submit);
        QWidget *email = childNamed(page, QStringLiteral("email"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QPoint buttonBefore = button->mapTo(&w.window, QPoint());
        const QPoint emailBefore = email->mapTo(&w.window, QPoint());
        // Only the registration row fills the e-mail; the sign-in row leaves it empty to trigger
        // its message.
        if (screen != u"login")
            typeInto(page, QStringLiteral("email"), demoEmail);
        typeInto(page, QStringLiteral("password"), password);
        clickOn(page, submit);
        // Checked with no wait: the field checks run on the click itself, with no request.
        QVERIFY(!labelText(page, message).isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // Both the button below the message and the e-mail field above it keep their window
        // positions.
        QCOMPARE(button->mapTo(&w.window, QPoint()), buttonBefore);
        QCOMPARE(email->mapTo(&w.window, QPoint()), emailBefore);
    }

    void withoutATokenTheGateShowsTheSignInScreen()
    {
        // A fresh client state holds no token, so the gate settles on the sign-in screen.
        auto *gate = newGateWithPlainHomeShell();
        SignInWindow w(gate);
        QTRY_COMPARE(gate->shown(), AuthGate::Shown::signIn);
        QCOMPARE(gate->currentPage()->objectName(), QStringLiteral("loginScreen"));
    }

    // The home appears while the account request is still held back by 2.5 s. accountChecked has
    // not fired when homeShell is first seen, and when it fires later the home stays.
    void aStoredSessionOpensTheHomeWithoutWaitingForTheAccount()
    {
        storeToken(backend.tokenFor(demoEmail));
        // The account request is answered only after the home has long been shown.
        backend.addFault(Json{{"path", "/v3/client/me"}, {"delay_ms", 2500}});
        auto *gate = newGateWithPlainHomeShell();
        SignInWindow w(gate);
        QSignalSpy checked(gate, &AuthGate::accountChecked);
        QTRY_COMPARE(gate->shown(), AuthGate::Shown::homeShell);
        QVERIFY(checked.isEmpty());
        QVERIFY(checked.wait(15000));
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        QVERIFY(storedToken().has_value());
    }

    void aSessionOnRecordShowsTheHomeShellWhenTheGateFirstShows_data()
    {
        // The session is on record in one of two forms: in the secret store with its key listed in
        // the preferences, or as plain text in the preferences.
        QTest::addColumn<bool>("clearCopy");
        QTest::newRow("listed in the protected store") << false;
        QTest::newRow("clear copy of an older installation") << true;
    }

    void aSessionOnRecordShowsTheHomeShellWhenTheGateFirstShows()
    {
        QFETCH(bool, clearCopy);
        const QString token = backend.tokenFor(demoEmail);
        if (clearCopy) {
            // Written straight into the preferences under the token key, without going through the
            // secret store.
            stores.preferences->setText(BffKeys::token, token);
        } else {
            storeToken(token);
            // listedSecrets records that the token is held in the secret store.
            stores.preferences->listedSecrets.insert(BffKeys::token);
        }
        // A new run: nothing of the token is known in memory.
        BffCredentials::forgetCachedToken();
        auto *gate = newGateWithPlainHomeShell();
        QSignalSpy shown(gate, &AuthGate::shownChanged);
        QSignalSpy checked(gate, &AuthGate::accountChecked);
        // Showing the window shows the home shell, before any event is handled: no progress ring comes first.
        SignInWindow w(gate);
        // Compared with no wait at all.
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        QVERIFY(checked.wait(15000));
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        // A single shownChanged in all: no other state came before the home shell, and none after
        // the account check.
        QCOMPARE(shown.size(), 1);
    }

    void aNewRunWithoutAUsableStoreStillSendsTheSignIn()
    {
        // No token can be read for the request: it goes without one, and the sign-in stops only at the refused
        // configuration.
        installBffStorage(stores.preferences, stores.secrets);
        BffCredentials::forgetCachedToken();
        stores.secrets->unavailable = true;
        refuseConfiguration();
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        signIn(screen, demoEmail, demoPassword);
        QVERIFY(finished.wait(15000));
        // One login request: the unreadable store neither blocked the request nor made it repeat.
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/login"), 1);
        QCOMPARE(labelText(screen, QStringLiteral("loginErrorText")), QStringLiteral("服务器繁忙，请稍后重试"));
    }

    void aRefusingStoreFillsTheEmailAndSaysWhyThePasswordIsNotKept()
    {
        // A saved e-mail and the save-password choice sit in the preferences, while the secret
        // store refuses every access. The e-mail is filled, and the hint says why no password is.
        stores.preferences->setText(BffKeys::savedEmail, demoEmail);
        stores.preferences->setFlag(BffKeys::savePassword, true);
        stores.secrets->unavailable = true;
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        QTRY_COMPARE(labelText(screen, QStringLiteral("savePasswordHint")), UserFacingTexts::passwordCannotBeKept);
        QCOMPARE(childNamed<QLineEdit>(screen, QStringLiteral("email"))->text(), demoEmail);
    }

    // While the store refuses, "保存密码" is unticked and cannot be ticked, beside the line that says why; a failed
    // sign-in, which enables the form again, leaves it so. The stored choice waits for a run whose store works.
    void aRefusingStoreUnticksSavePasswordAndHoldsIt()
    {
        stores.preferences->setText(BffKeys::savedEmail, demoEmail);
        stores.preferences->setFlag(BffKeys::savePassword, true);
        stores.secrets->unavailable = true;
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        auto *box = childNamed<CommonCheckBox>(screen, QStringLiteral("savePassword"));
        auto *label = childNamed<QLabel>(screen, QStringLiteral("savePasswordLabel"));
        QTRY_COMPARE(labelText(screen, QStringLiteral("savePasswordHint")), UserFacingTexts::passwordCannotBeKept);
        // The box is unticked and disabled, and so is its label, so a click on the label ticks
        // nothing.
        QVERIFY(!box->isChecked() && !box->isEnabled() && !label->isEnabled());
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!box->isChecked());

        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        signIn(screen, demoEmail, QStringLiteral("wrong-password"));
        // The failed sign-in enables the form again: the e-mail field is usable, but the box and
        // its label stay as they were.
        QVERIFY(finished.wait(15000));
        QVERIFY(childNamed<QLineEdit>(screen, QStringLiteral("email"))->isEnabled());
        QVERIFY(!box->isChecked() && !box->isEnabled() && !label->isEnabled());
        // The preference still holds true; the refusal changed only what the screen shows.
        QCOMPARE(stores.preferences->flag(BffKeys::savePassword), std::optional(true));
    }

    // A store that refuses the sign-in's write unticks the box as the line under it appears.
    void aStoreThatRefusesTheSignInsWriteUnticksSavePassword()
    {
        LoginScreen *screen = newLoginScreen();
        SignInWindow w(screen);
        auto *box = childNamed<CommonCheckBox>(screen, QStringLiteral("savePassword"));
        // Waits until the screen has loaded with a working store, ticked and enabled. The store
        // starts refusing only afterwards, so it fails at the sign-in's own write.
        QTRY_VERIFY(box->isChecked() && box->isEnabled());
        stores.secrets->unavailable = true;
        refuseConfiguration();
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        signIn(screen, demoEmail, demoPassword);
        QVERIFY(finished.wait(15000));
        QTRY_COMPARE(labelText(screen, QStringLiteral("savePasswordHint")), UserFacingTexts::passwordCannotBeKept);
        QVERIFY(!box->isChecked() && !box->isEnabled());
    }

    void aLateUnlockAtStartLoadsTheAccountWithoutATap()
    {
        // A new run whose keyring holds the session but is locked; its unlock prompt is answered only after the
        // account check's own bound.
        QVERIFY(outcomeOf(stores.secrets->write(BffKeys::token, backend.tokenFor(demoEmail))).ok());
        stores.preferences->listedSecrets.insert(BffKeys::token);
        installBffStorage(stores.preferences, stores.secrets);
        BffCredentials::forgetCachedToken();
        // From here every store access fails until the flag is lowered again.
        stores.secrets->unavailable = true;
        auto *gate = newGateWithPlainHomeShell();
        QSignalSpy checked(gate, &AuthGate::accountChecked);
        SignInWindow w(gate);
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        // On the listed record the gate shows the home at once, and no accountChecked arrives
        // within 9 s while the store stays shut.
        QVERIFY(!checked.wait(9000));
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);

        // Opening the store lets the pending read through, and the account loads with no user
        // action, within 40 s.
        stores.secrets->unavailable = false;
        QVERIFY(checked.wait(40000));
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        QVERIFY(BffService::cachedMe());
        QCOMPARE(BffService::cachedMe()->email, demoEmail);
    }

    void aSessionOnRecordWithoutATokenEndsOnTheSignInScreen()
    {
        // The token key is listed, but nothing was ever stored for it. The gate trusts the listing
        // first and shows the home, then finds no token and falls back to the sign-in screen.
        stores.preferences->listedSecrets.insert(BffKeys::token);
        BffCredentials::forgetCachedToken();
        auto *gate = newGateWithPlainHomeShell();
        SignInWindow w(gate);
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        QTRY_COMPARE(gate->shown(), AuthGate::Shown::signIn);
    }

    void aStoredSessionSurvivesAnUnreachableBackend()
    {
        // With nothing listening on the port, the account check gets no answer at all. The gate
        // stays on the home and the token is kept, so an unreachable backend neither signs out nor
        // removes the token.
        stores =
            resetBffClientState(endpointsOf(QStringLiteral("http://127.0.0.1:%1").arg(test_ports::freeLoopbackPort())));
        storeToken(QStringLiteral("kept-token"));
        auto *gate = newGateWithPlainHomeShell();
        SignInWindow w(gate);
        QSignalSpy checked(gate, &AuthGate::accountChecked);
        QVERIFY(checked.wait(30000));
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        QCOMPARE(storedToken(), std::optional<QString>(QStringLiteral("kept-token")));
    }

    void aRefusedStoredSessionReturnsToTheSignInScreen()
    {
        storeToken(QStringLiteral("revoked-token"));
        auto *gate = newGateWithPlainHomeShell();
        SignInWindow w(gate);
        QSignalSpy shown(gate, &AuthGate::shownChanged);
        QSignalSpy checked(gate, &AuthGate::accountChecked);
        QVERIFY(checked.wait(15000));
        // The gate first showed the home for the stored token, then the sign-in screen once the
        // refusal held. At start, this sign-out leaves no notice text.
        QCOMPARE(gate->shown(), AuthGate::Shown::signIn);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.first().first().value<AuthGate::Shown>(), AuthGate::Shown::homeShell);
        QCOMPARE(storedToken(), std::nullopt);
        // The account request and its confirmation.
        QCOMPARE(requestsTo(backend, "GET", "/v3/client/me"), 2);
        QCOMPARE(noticeText(*w.notices), QString());
    }

    void aSignOutHoldsWhateverTheStoreDoes_data()
    {
        // How the protected store meets the sign-out and the next start.
        QTest::addColumn<int>("moodValue");
        QTest::newRow("answering only after the application ended") << int(OutlivingSecretStore::Mood::holds);
        QTest::newRow("refusing") << int(OutlivingSecretStore::Mood::refuses);
    }

    // A confirmed session expiry signs out; the store does not take the token's removal in that run nor in the
    // next, which shows the sign-in screen all the same; a later start whose store answers removes the token.
    void aSignOutHoldsWhateverTheStoreDoes()
    {
        QFETCH(int, moodValue);
        const auto mood = OutlivingSecretStore::Mood(moodValue);
        // A temporary home for the preferences file that every simulated start reopens. Between
        // starts, state survives only in this file and in the keyring object.
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("shared_preferences.json"));
        OutlivingSecretStore keyring;
        std::unique_ptr<Preferences> preferences;
        // However the test ends, the in-memory stores are installed again, so later tests never
        // use the file-backed preferences.
        const auto backToMemory = qScopeGuard([this] { installBffStorage(stores.preferences, stores.secrets); });
        // A start of the application: its preferences read from the file, the keyring met in `runMood`.
        const auto start = [&](OutlivingSecretStore::Mood runMood) {
            // Each start gets a new keyring front in the given mood, opens the preferences from
            // the same file with that front and installs them, then drops the cached token as a
            // new process would.
            const std::shared_ptr<OutlivingSecretStore::Front> front = keyring.startRun(runMood);
            auto opened = std::make_unique<Preferences>(file, front);
            installAppBffStorage(*opened);
            // The previous start's preferences are released only after the new ones are installed.
            preferences = std::move(opened);
            BffCredentials::forgetCachedToken();
            return front;
        };
        // parse is told not to throw, so an absent or unreadable file gives a non-object and reads
        // as false. Otherwise the result is whether the object holds the token's revoked marker
        // under the preferences prefix.
        const auto markerInFile = [&file] {
            QFile stored(file);
            const Json document =
                stored.open(QIODevice::ReadOnly) ? Json::parse(stored.readAll().toStdString(), nullptr, false) : Json();
            return document.is_object() &&
                   document.contains(
                       (PreferencesStore::prefix + BffSecretKeeper::revokedMarker(BffKeys::token)).toStdString());
        };

        {
            // First start: the token is stored while the keyring answers and the keeper settles.
            // Only then does the keyring turn to the row's mood, before the gate checks the
            // revoked token.
            const auto front = start(OutlivingSecretStore::Mood::answers);
            storeToken(QStringLiteral("revoked-token"));
            QTRY_VERIFY(bffSecretKeeper().isSettled());
            QVERIFY(keyring.contains(BffKeys::token));
            front->setMood(mood);
            auto *gate = newGateWithPlainHomeShell();
            SignInWindow w(gate);
            QSignalSpy checked(gate, &AuthGate::accountChecked);
            QVERIFY(checked.wait(15000));
            QCOMPARE(gate->shown(), AuthGate::Shown::signIn);
            // The revocation is written to the file even though the keyring has not removed the
            // token.
            QVERIFY(markerInFile());
            // A holding keyring keeps exactly one removal pending; a refusing one leaves nothing
            // waiting.
            QCOMPARE(front->waiting(), mood == OutlivingSecretStore::Mood::holds ? 1 : 0);
        }
        {
            // The next start: the store as slow or as refusing as before.
            const auto front = start(mood);
            auto *gate = newGateWithPlainHomeShell();
            QSignalSpy shown(gate, &AuthGate::shownChanged);
            SignInWindow w(gate);
            QTRY_COMPARE(gate->shown(), AuthGate::Shown::signIn);
            // Not even for a frame the home shell.
            for (const QList<QVariant> &change : std::as_const(shown))
                QVERIFY(change.first().value<AuthGate::Shown>() != AuthGate::Shown::homeShell);
            // No token is read even though the keyring still holds one, because the marker in the
            // file stands.
            QCOMPARE(storedToken(), std::nullopt);
            // The removal is asked for again.
            QTRY_COMPARE(front->waiting(), mood == OutlivingSecretStore::Mood::holds ? 1 : 0);
            QVERIFY(keyring.contains(BffKeys::token));
            QVERIFY(markerInFile());
        }
        {
            // A later start whose store answers.
            start(OutlivingSecretStore::Mood::answers);
            auto *gate = newGateWithPlainHomeShell();
            SignInWindow w(gate);
            QTRY_COMPARE(gate->shown(), AuthGate::Shown::signIn);
            QTRY_VERIFY(!keyring.contains(BffKeys::token));
            QTRY_VERIFY(!markerInFile());
        }
    }

    // A marker that went on collecting entries (thousands, written by hand) revokes whatever the key holds at the
    // next start, which reaches the sign-in screen with the window free all along; the store's token goes.
    void aMarkerOfThousandsOfEntriesDoesNotHoldTheStart()
    {
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("shared_preferences.json"));
        OutlivingSecretStore keyring;
        std::unique_ptr<Preferences> preferences;
        const auto backToMemory = qScopeGuard([this] { installBffStorage(stores.preferences, stores.secrets); });
        const auto start = [&] {
            auto opened = std::make_unique<Preferences>(file, keyring.startRun(OutlivingSecretStore::Mood::answers));
            installAppBffStorage(*opened);
            preferences = std::move(opened);
            BffCredentials::forgetCachedToken();
        };
        start();
        storeToken(QStringLiteral("revoked-token"));
        QTRY_VERIFY(bffSecretKeeper().isSettled());
        // The first start's preferences are released before the file is edited, so the next start
        // reads the edited file.
        preferences.reset();

        // Entries of the marker's own form: a salt and a digest, in hexadecimal.
        QStringList entries;
        // 2000 entries, each a 16-byte and a 32-byte value in hexadecimal joined by a colon: 32 +
        // 1 + 64 = 97 characters. Joined by spaces, that gives 2000 × 97 + 1999 = 195999
        // characters under the marker key.
        for (int i = 0; i < 2000; ++i)
            entries.append(
                QString::fromLatin1(QByteArray(16, char(i)).toHex() + ':' + QByteArray(32, char(i)).toHex()));
        const std::string markerKey =
            (PreferencesStore::prefix + BffSecretKeeper::revokedMarker(BffKeys::token)).toStdString();
        {
            QFile stored(file);
            QVERIFY(stored.open(QIODevice::ReadOnly));
            Json document = Json::parse(stored.readAll().toStdString());
            stored.close();
            document[markerKey] = entries.join(QLatin1Char(' ')).toStdString();
            QVERIFY(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
            stored.write(QByteArray::fromStdString(document.dump()));
        }

        // How long the window's loop went without a turn.
        QElapsedTimer sinceTurn;
        qint64 longestStall = 0;
        // A 10 ms timer records the longest gap between its ticks. A gap well above 10 ms means
        // the event loop was held for that long.
        QTimer turns;
        turns.setInterval(10);
        connect(&turns, &QTimer::timeout, this, [&] { longestStall = std::max(longestStall, sinceTurn.restart()); });
        sinceTurn.start();
        turns.start();
        // Timing starts before the second start, so the reading of the long marker falls inside
        // the measured span.
        start();
        auto *gate = newGateWithPlainHomeShell();
        SignInWindow w(gate);
        QTRY_COMPARE(gate->shown(), AuthGate::Shown::signIn);
        QTRY_VERIFY(!keyring.contains(BffKeys::token));
        QTRY_VERIFY(bffSecretKeeper().isSettled());
        turns.stop();
        // The read of a revoked key waits up to 2 s for the store; the window is never held that long.
        QVERIFY2(longestStall < 2000, qPrintable(QStringLiteral("held for %1 ms").arg(longestStall)));
        // The token read afterwards is empty, and the marker key is gone from the file.
        QCOMPARE(storedToken(), std::nullopt);
        QFile stored(file);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!Json::parse(stored.readAll().toStdString()).contains(markerKey));
    }

    void aStoredSessionRefusedOnlyOnceStays()
    {
        const QString token = backend.tokenFor(demoEmail);
        storeToken(token);
        // A single 401 on the account request is not taken as an expiry. The second request
        // confirms the session, so the home and the token stay, with exactly two /me requests.
        backend.addFault(Json{{"path", "/v3/client/me"}, {"status", 401}, {"times", 1}});
        auto *gate = newGateWithPlainHomeShell();
        SignInWindow w(gate);
        QSignalSpy checked(gate, &AuthGate::accountChecked);
        QVERIFY(checked.wait(15000));
        QCOMPARE(gate->shown(), AuthGate::Shown::homeShell);
        QCOMPARE(storedToken(), std::optional<QString>(token));
        QCOMPARE(requestsTo(backend, "GET", "/v3/client/me"), 2);
    }

    void anExpiryWhoseConfirmationTimesOutChangesNothing()
    {
        SignInWindow w(new QWidget);
        // The window's feedback becomes the global surface, so a sign-out's notice would land
        // where noticeText reads it. The surface is cleared again at the end.
        globalState().setFeedbackSurface(new WindowFeedback(w.navigator));
        // The factory gives the fresh gate a sign-out would put in place, and the extra pushed
        // page makes a depth of 2 show that the stack was not replaced.
        setSignInNavigator(w.navigator, [] { return newGateWithPlainHomeShell(); });
        auto pushed = w.navigator->push(new QWidget);
        storeToken(QStringLiteral("revoked-token"));
        backend.addFault(Json{{"path", "/v3/client/me"}, {"hang", true}});
        // The confirming request hangs, and the client's receive wait is raised to 30 s. The
        // handler still finishes without error and without a sign-out: the stack, the token and
        // the notices stay as they were.
        bffTimeouts().clientReceive = std::chrono::seconds(30);
        QVERIFY(outcomeOf(handleBffUnauthorizedSession()).ok());
        QCOMPARE(w.navigator->depth(), 2);
        QCOMPARE(storedToken(), std::optional<QString>(QStringLiteral("revoked-token")));
        QCOMPARE(noticeText(*w.notices), QString());
        globalState().setFeedbackSurface(nullptr);
    }

    void aConfirmedExpirySignsOutOnceAndReturnsToAFreshGate()
    {
        SignInWindow w(new QWidget);
        globalState().setFeedbackSurface(new WindowFeedback(w.navigator));
        setSignInNavigator(w.navigator, [] { return newGateWithPlainHomeShell(); });
        auto pushed = w.navigator->push(new QWidget);
        QCOMPARE(w.navigator->depth(), 2);
        storeToken(QStringLiteral("revoked-token"));
        backend.clearRequests();

        // Two refused requests at once hand their failures over together.
        QCoro::Task<> running = handleBffUnauthorizedSession();
        QVERIFY(outcomeOf(handleBffUnauthorizedSession()).ok());
        // Both calls finish without error, and the stack is then replaced once, by a fresh gate
        // that shows the sign-in screen.
        QVERIFY(outcomeOf(std::move(running)).ok());
        QTRY_COMPARE_WITH_TIMEOUT(w.navigator->depth(), 1, 10000);
        auto *gate = qobject_cast<AuthGate *>(w.navigator->currentPage());
        QVERIFY(gate);
        QTRY_COMPARE(gate->shown(), AuthGate::Shown::signIn);
        QCOMPARE(storedToken(), std::nullopt);
        // One confirmation request for both calls: the second call joined the first instead of
        // asking again.
        QCOMPARE(requestsTo(backend, "GET", "/v3/client/me"), 1);
        QTRY_COMPARE(noticeText(*w.notices), UserFacingTexts::sessionExpired);
        globalState().setFeedbackSurface(nullptr);
    }

    void anUnconfirmedExpiryChangesNothing()
    {
        SignInWindow w(new QWidget);
        globalState().setFeedbackSurface(new WindowFeedback(w.navigator));
        setSignInNavigator(w.navigator, [] { return newGateWithPlainHomeShell(); });
        auto pushed = w.navigator->push(new QWidget);
        const QString token = backend.tokenFor(demoEmail);
        // A token the backend still accepts: the confirmation succeeds, so nothing changes.
        storeToken(token);
        QVERIFY(outcomeOf(handleBffUnauthorizedSession()).ok());
        QCOMPARE(w.navigator->depth(), 2);
        QCOMPARE(storedToken(), std::optional<QString>(token));
        QCOMPARE(noticeText(*w.notices), QString());
        globalState().setFeedbackSurface(nullptr);
    }

    void theDeveloperPageShowsFailuresRaw()
    {
        SignInWindow w(new QWidget);
        auto *page = new LoginPage;
        auto pushed = w.navigator->push(page);
        QSignalSpy failed(page, &LoginPage::attemptFailed);
        // The developer page shows the base address. A missing password is caught before any
        // request, and a refusal is shown as the raw exception text instead of a user-facing one,
        // while the page stays pushed.
        QVERIFY(labelText(page, QStringLiteral("loginBase")).startsWith(QStringLiteral("Base: http://127.0.0.1:")));
        typeInto(page, QStringLiteral("email"), demoEmail);
        clickOn(page, QStringLiteral("loginSubmit"));
        QCOMPARE(labelText(page, QStringLiteral("loginStatus")), QStringLiteral("请填写邮箱和密码"));
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/auth/login"), 0);

        typeInto(page, QStringLiteral("password"), QStringLiteral("wrong"));
        clickOn(page, QStringLiteral("loginSubmit"));
        QVERIFY(failed.wait(15000));
        QCOMPARE(labelText(page, QStringLiteral("loginStatus")),
                 QStringLiteral("失败: Exception: Invalid email or password"));
        QCOMPARE(w.navigator->depth(), 2);
    }

    // Each screen in its states, light and dark, mobile and desktop wide, saved to be looked at.
    void grabs_data()
    {
        QTest::addColumn<bool>("dark");
        // Widths of a narrow and a wide window, each grabbed in both themes.
        QTest::addColumn<int>("width");
        QTest::newRow("light_400") << false << 400;
        QTest::newRow("light_1200") << false << 1200;
        QTest::newRow("dark_400") << true << 400;
        QTest::newRow("dark_1200") << true << 1200;
    }

    void grabs()
    {
        ORVANE_GRABS_FOLDER(folder, "signin");
        QFETCH(bool, dark);
        QFETCH(int, width);
        setSignInTheme(dark);
        // Every file name ends with the data tag, such as _dark_400.
        const QString tag = QStringLiteral("_") + QString::fromLatin1(QTest::currentDataTag());
        {
            // The gate while the base address is still being resolved.
            backend.addFault(Json{{"path", "/v3/status/check"}, {"hang", true}});
            auto *gate = newGateWithPlainHomeShell();
            SignInWindow w(gate, width);
            // With the status check hanging, the gate can only be checking; clearFaults below lets
            // the later blocks reach the backend.
            QCOMPARE(gate->shown(), AuthGate::Shown::checking);
            QTest::qWait(100); // the spinner's first turn, for the look
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("gate_checking") + tag));
            backend.clearFaults();
        }
        {
            LoginScreen *screen = newLoginScreen();
            SignInWindow w(screen, width);
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("login_empty") + tag));
            // An empty submit shows the field checks for the login_checks grab.
            clickOn(screen, QStringLiteral("loginButton"));
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("login_checks") + tag));
            QSignalSpy finished(screen, &LoginScreen::attemptFinished);
            signIn(screen, demoEmail, QStringLiteral("wrong-password"));
            QVERIFY(finished.wait(15000));
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("login_error") + tag));
            // A one-second delay on the next login keeps the screen busy long enough to grab it.
            backend.addFault(Json{{"path", "/v3/client/auth/login"}, {"delay_ms", 1000}, {"times", 1}});
            clickOn(screen, QStringLiteral("loginButton"));
            QTRY_VERIFY(screen->isBusy());
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("login_busy") + tag));
            QVERIFY(finished.wait(15000));
        }
        {
            SignInWindow w(new QWidget, width);
            auto *screen = new RegisterScreen;
            auto pushed = w.navigator->push(screen);
            QTRY_VERIFY(!w.navigator->isAnimating());
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("register_empty") + tag));
            QSignalSpy failed(screen, &RegisterScreen::attemptFailed);
            typeInto(screen, QStringLiteral("email"), demoEmail);
            typeInto(screen, QStringLiteral("password"), QStringLiteral("123456"));
            clickOn(screen, QStringLiteral("registerSubmit"));
            QVERIFY(failed.wait(15000));
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("register_error") + tag));
        }
        {
            SignInWindow w(new QWidget, width);
            auto *screen = new ForgotPasswordScreen;
            auto pushed = w.navigator->push(screen);
            QTRY_VERIFY(!w.navigator->isAnimating());
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("reset_empty") + tag));
            QSignalSpy codeSent(screen, &ForgotPasswordScreen::codeRequestFinished);
            typeInto(screen, QStringLiteral("email"), demoEmail);
            clickOn(screen, QStringLiteral("sendCodeButton"));
            QVERIFY(codeSent.wait(15000));
            // With the code sent, a three-character new password is submitted, so the grab shows
            // the countdown and the field checks together.
            typeInto(screen, QStringLiteral("newPassword"), QStringLiteral("abc"));
            clickOn(screen, QStringLiteral("resetSubmit"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // laid out with the checks
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("reset_countdown_checks") + tag));
        }
        {
            SignInWindow w(new QWidget, width);
            auto *page = new LoginPage;
            auto pushed = w.navigator->push(page);
            QSignalSpy failed(page, &LoginPage::attemptFailed);
            typeInto(page, QStringLiteral("email"), demoEmail);
            typeInto(page, QStringLiteral("password"), QStringLiteral("wrong"));
            clickOn(page, QStringLiteral("loginSubmit"));
            QVERIFY(failed.wait(15000));
            QTRY_VERIFY(!w.navigator->isAnimating());
            QVERIFY(saveSignInGrab(w.window, QStringLiteral("developer_failure") + tag));
        }
    }
};

ORVANE_QTEST_MAIN(tst_sign_in_screens, SignInScreensTest)
#include "tst_sign_in_screens.moc"
