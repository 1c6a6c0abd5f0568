/*
 * Builds the main sign-in screen: logo, e-mail and password fields, a save-password row, an error
 * box, and links to password reset and registration. At construction, loadSavedCredentials fills
 * the e-mail field and the option straight away and the password after an await. handleLogin
 * validates the fields, then logs in, saves the credentials, fetches the account, and runs
 * completeLoginSuccess, which imports the configuration and calls m_onLoginSuccess. If a failure
 * comes after the token was stored, the token is cleared. An unreachable backend gets one retry
 * after the base-address cache is reset. The registration path reuses completeLoginSuccess when
 * RegisterScreen resolves to true.
 */
#include "screens/auth/login_screen.h"

#include "app/guarded_zone.h"
#include "screens/auth/auth_card_page.h"
#include "screens/auth/auth_form.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/form_field.h"
#include "screens/auth/form_message_box.h"
#include "screens/auth/form_submission.h"
#include "screens/auth/login_page.h"
#include "screens/auth/register_screen.h"
#include "services/bff_errors.h"
#include "services/bff_service.h"
#include "services/bff_storage.h"
#include "services/user_facing_error.h"
#include "widgets/cloud_mark.h"
#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/navigator.h"
#include "widgets/small_elements.h"
#include "widgets/theme.h"

#include <QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kRetryDelay = 400ms;

// A failure that a freshly resolved base address may cure.
bool isUnreachable(const std::exception_ptr &error)
{
    // Rethrowing the stored exception is the way to test its type. Only a BffHttpFailure whose
    // kind pointsAtUnreachableBackend accepts counts; every other exception returns false.
    try {
        std::rethrow_exception(error);
    } catch (const BffHttpFailure &failure) {
        return pointsAtUnreachableBackend(failure.kind());
    } catch (...) {
        return false;
    }
}

// A sign-in that stopped after the token arrived leaves none behind: the next start would open a home without
// the account's configuration.
QCoro::Task<> forgetUnfinishedSignIn(std::shared_ptr<BffService> service)
{
    // The service is held by value, so the store call keeps it alive. Swallowing the error lets
    // the caller go on to report the original failure.
    try {
        co_await service->clearToken();
    } catch (...) {
        // The store refused; the gate's next check finds the token and the account check sorts it out.
    }
}

} // namespace

LoginScreen::LoginScreen(std::function<void()> onLoginSuccess, QWidget *parent)
    : QWidget(parent), m_onLoginSuccess(std::move(onLoginSuccess)), m_service(BffService::instance())
{
    setObjectName(QStringLiteral("loginScreen"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 28, 24, 20);
    layout->setSpacing(12);

    m_logo = new QLabel(column);
    m_logo->setObjectName(QStringLiteral("loginLogo"));
    m_logo->setTextFormat(Qt::PlainText);
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setFixedSize(72, 72);
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    m_title = new QLabel(QStringLiteral("Velmora Orvane"), column);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_subtitle = new QLabel(QStringLiteral("请输入账号密码登录"), column);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_subtitle);
    layout->addSpacing(8);

    m_email = AuthForm::emailField(column);
    layout->addWidget(m_email);
    m_password = new FormField(QStringLiteral("密码"), FormField::Kind::password, QStringLiteral("password"), column);
    m_password->setCheck(FormChecks::required(QStringLiteral("请输入密码")));
    layout->addWidget(m_password);
    AuthForm::moveOnWithEnter(m_email, m_password);

    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(0);
    m_savePasswordBox = new CommonCheckBox(m_savePassword, column);
    m_savePasswordBox->setObjectName(QStringLiteral("savePassword"));
    // The user's choice, not the box's state: the box shows the choice only while the password can be kept.
    connect(m_savePasswordBox, &QAbstractButton::clicked, this, [this](bool on) { m_savePassword = on; });
    saveRow->addWidget(m_savePasswordBox);
    m_savePasswordLabel = new QLabel(QStringLiteral("保存密码"), column);
    m_savePasswordLabel->setObjectName(QStringLiteral("savePasswordLabel"));
    m_savePasswordLabel->setTextFormat(Qt::PlainText);
    m_savePasswordLabel->setCursor(Qt::PointingHandCursor);
    // The event filter makes a release on the label toggle the choice, the same as clicking the
    // box.
    m_savePasswordLabel->installEventFilter(this);
    m_savePasswordLabel->setBuddy(m_savePasswordBox);
    saveRow->addWidget(m_savePasswordLabel);
    saveRow->addStretch(1);
    layout->addLayout(saveRow);
    m_savePasswordHint = new QLabel(UserFacingTexts::passwordCannotBeKept, column);
    m_savePasswordHint->setObjectName(QStringLiteral("savePasswordHint"));
    m_savePasswordHint->setTextFormat(Qt::PlainText);
    m_savePasswordHint->setWordWrap(true);
    layout->addWidget(m_savePasswordHint);
    // The secret keeper can report later that it did not keep the password; the row then switches
    // to its refused state.
    connect(&bffSecretKeeper(), &BffSecretKeeper::notRemembered, this, &LoginScreen::showPasswordCannotBeKept);

    auto *error = new FormMessageBox(FormMessageBox::Kind::error, QStringLiteral("loginError"), column);
    layout->addWidget(error);
    m_submission = new FormSubmission(
        QStringLiteral("登录"), QStringLiteral("loginButton"), [this] { return handleLogin(); }, column);
    m_submission->submitOnEnter(m_password);
    layout->addWidget(m_submission->button());

    auto *links = new QHBoxLayout;
    m_forgot = new CommonButton(QStringLiteral("忘记密码"), CommonButton::Kind::text, column);
    m_forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    connect(m_forgot, &QAbstractButton::clicked, this, &LoginScreen::openPasswordReset);
    m_register = new CommonButton(QStringLiteral("注册账号"), CommonButton::Kind::text, column);
    m_register->setObjectName(QStringLiteral("registerButton"));
    connect(m_register, &QAbstractButton::clicked, this, [this] { runGuarded(openRegistration()); });
    links->addWidget(m_forgot);
    links->addStretch(1);
    links->addWidget(m_register);
    layout->addLayout(links);
    // The links are disabled during an attempt too. After a failure the focus returns to the
    // e-mail field, the first control in the list.
    m_submission->setForm({m_email, m_password, m_forgot, m_register}, error);
    // Each busy change re-evaluates the row, so the box and its label are disabled while an
    // attempt runs.
    connect(m_submission, &FormSubmission::busyChanged, this, &LoginScreen::updateSavePasswordRow);
    // The row starts out refused if the keeper already failed to remember.
    m_storeRefuses = !bffSecretKeeper().remembered();
    updateSavePasswordRow();

    // Styled before the card takes the column: a font set in between does not hold.
    connect(&Theme::current(), &Theme::changed, this, &LoginScreen::restyle);
    restyle();
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new AuthCardPage(column, this));
    // Whoever focuses the screen (the window when it opens, the navigator when a page above it closes) focuses
    // the e-mail field: typing starts there.
    setFocusProxy(m_email);
    // Started last, once every field exists; the e-mail address and the option are filled in
    // before the first suspension.
    runGuarded(loadSavedCredentials());
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken only when it is outside this screen. isAncestorOf returns false for a null
    // focus widget, so a window with no focus also focuses the e-mail field. Focus already in the
    // password field stays there.
    if (!isAncestorOf(window()->focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Only a release on an enabled label toggles the choice, so a disabled row ignores clicks.
    // Returning true stops the label from handling the event.
    if (watched == m_savePasswordLabel && event->type() == QEvent::MouseButtonRelease &&
        m_savePasswordLabel->isEnabled()) {
        setSavePassword(!m_savePassword);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LoginScreen::setSavePassword(bool save)
{
    m_savePassword = save;
    updateSavePasswordRow();
}

void LoginScreen::updateSavePasswordRow()
{
    // While the store refuses, nothing would be kept: the box says so, and the choice waits for a run whose store
    // works (a sign-in meanwhile passes it on unchanged, and the store keeps nothing).
    m_savePasswordBox->setChecked(m_savePassword && !m_storeRefuses);
    const bool choosable = !m_storeRefuses && !m_submission->isBusy();
    m_savePasswordBox->setEnabled(choosable);
    m_savePasswordLabel->setEnabled(choosable);
    m_savePasswordHint->setVisible(m_storeRefuses);
}

void LoginScreen::restyle()
{
    const Theme &theme = Theme::current();
    const ColorScheme &s = theme.scheme();
    // The logo is drawn again for the new scheme at the label's device pixel ratio, so it stays
    // sharp on high-density screens.
    m_logo->setPixmap(CloudMark::pixmap(s, 72, m_logo->devicePixelRatioF()));
    AuthForm::styleText(m_title, TextStyleExtension::toBold(theme.text(TypeRole::headlineSmall)), s.onSurface);
    AuthForm::styleText(m_subtitle, theme.text(TypeRole::bodyMedium), s.onSurfaceVariant);
    AuthForm::styleText(m_savePasswordLabel, theme.text(TypeRole::bodyMedium), s.onSurface);
    QPalette label = m_savePasswordLabel->palette();
    // The disabled text colour uses 38% opacity, so the label dims along with the disabled box.
    label.setColor(QPalette::Disabled, QPalette::WindowText, ColorExtension::opacity38(s.onSurface));
    m_savePasswordLabel->setPalette(label);
    AuthForm::styleText(m_savePasswordHint, theme.text(TypeRole::bodySmall), s.onSurfaceVariant);
}

bool LoginScreen::isBusy() const
{
    return m_submission->isBusy();
}

void LoginScreen::showPasswordCannotBeKept()
{
    m_storeRefuses = true;
    updateSavePasswordRow();
}

QCoro::Task<> LoginScreen::loadSavedCredentials()
{
    QPointer<LoginScreen> self(this);
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<QString> email = service->getSavedEmail();
    const bool savePassword = service->getSavePasswordOption();
    // The e-mail and the option at once: the protected store may take its time over the password.
    if (email && !email->isEmpty())
        m_email->setText(*email);
    setSavePassword(savePassword);
    std::optional<QString> password;
    bool storeRefused = false;
    // The protected store is read only when the option is on. SecretStoreUnavailable marks the
    // store as refusing; any other exception propagates to runGuarded.
    if (savePassword) {
        try {
            password = co_await service->getSavedPassword();
        } catch (const SecretStoreUnavailable &) {
            storeRefused = true;
        }
    }
    if (!self)
        co_return;
    if (storeRefused)
        showPasswordCannotBeKept();
    // A password the user began to type meanwhile stays.
    if (password && !password->isEmpty() && m_password->text().isEmpty()) {
        m_password->setText(*password);
        // A kept password is never shown: the eye comes back once the field has been emptied.
        m_password->setRevealable(false);
        // The field is the connection's context, so the connection lasts as long as the field.
        // Every change runs the lambda, but only an emptied field gets its eye back.
        connect(m_password->edit(), &QLineEdit::textChanged, m_password, [field = m_password](const QString &text) {
            if (text.isEmpty())
                field->setRevealable(true);
        });
    }
    Q_EMIT savedCredentialsLoaded();
}

QCoro::Task<> LoginScreen::handleLogin(bool isRetry)
{
    QPointer<LoginScreen> self(this);
    // When a check fails, each field's message shows and the form is not made busy.
    if (!AuthForm::validate({m_email, m_password}))
        co_return;
    m_submission->begin();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // The choice is read before the first await; the box is disabled from this point until the
    // attempt ends.
    const bool savePassword = m_savePassword;
    const std::shared_ptr<BffService> service = m_service;
    bool tokenStored = false;
    std::exception_ptr failure;
    try {
        co_await service->login(email, password);
        // From here on, a failure must clear the token so that the next start finds no
        // half-finished sign-in.
        tokenStored = true;
        co_await service->setSavedCredentials(email, password, savePassword);
        co_await service->fetchMe();
        co_await completeLoginSuccess();
    } catch (...) {
        failure = std::current_exception();
    }
    // On success, completeLoginSuccess has already cleared the busy state, emitted attemptFinished
    // and called the callback.
    if (!failure)
        co_return;
    // The token is cleared before the self check, through the local service copy, even if the
    // screen is gone.
    if (tokenStored)
        co_await forgetUnfinishedSignIn(service);
    if (!self)
        co_return;
    // The retry runs at most once because the second call passes true. The form stays busy through
    // the 400 ms wait, since fail is not called, and the retry validates and calls begin() again.
    // If the retry fails too, its message is shown.
    if (!isRetry && isUnreachable(failure)) {
        BffService::resetBaseUrlCache();
        co_await QCoro::sleepFor(kRetryDelay);
        if (self)
            co_await handleLogin(true);
        co_return;
    }
    m_submission->fail(userFacingErrorMessage(failure));
    // Failures emit attemptFinished here; successes emit it in completeLoginSuccess.
    Q_EMIT attemptFinished();
}

QCoro::Task<> LoginScreen::completeLoginSuccess()
{
    QPointer<LoginScreen> self(this);
    const std::shared_ptr<BffService> service = m_service;
    const QString configuration = co_await service->fetchKelvoConfig();
    const bool imported = co_await importBffConfigInBackground(configuration);
    // A failed import becomes a thrown BffError, so callers handle it like any other failure: the
    // token is cleared and the message is shown.
    if (!imported)
        throw BffError(QStringLiteral("云端线路同步失败，请稍后重试"));
    // If the screen was destroyed during the awaits, neither the busy state nor m_onLoginSuccess
    // is touched.
    if (!self)
        co_return;
    m_submission->setBusy(false);
    Q_EMIT attemptFinished();
    m_onLoginSuccess();
}

QCoro::Task<> LoginScreen::openRegistration()
{
    QPointer<LoginScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The navigator resolves the push with the page's result; anything but true returns without
    // changing the form.
    const QVariant registered = co_await navigator->push(new RegisterScreen);
    if (!self || !registered.toBool())
        co_return;
    // The form stays busy while the configuration is fetched and imported.
    m_submission->begin();
    const std::shared_ptr<BffService> service = m_service;
    std::exception_ptr failure;
    try {
        co_await completeLoginSuccess();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Unlike handleLogin, there is no tokenStored check: every failure on this path is followed by
    // clearing the token.
    co_await forgetUnfinishedSignIn(service);
    if (!self)
        co_return;
    m_submission->fail(userFacingErrorMessage(failure));
    Q_EMIT attemptFinished();
}

void LoginScreen::openPasswordReset()
{
    if (Navigator *navigator = Navigator::of(this))
        runGuarded([](Navigator *on) -> QCoro::Task<> { co_await on->push(new ForgotPasswordScreen); }(navigator));
}
