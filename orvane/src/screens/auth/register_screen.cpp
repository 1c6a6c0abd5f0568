/*
 * Builds the registration form (a warning notice, the e-mail field, a password field with the
 * new-password check, an error box, the submit button and a back button) inside an auth card page,
 * and runs the registration when the form is submitted. The FormSubmission holds the busy state
 * and the error box. handleRegister validates, calls begin, then awaits the service's
 * registration, a sign-in only when no token was stored, and fetchMe, in that order. Success
 * clears the busy state and pops the navigator with true; a failure is shown through fail with its
 * user-facing text and emits attemptFailed.
 */
#include "screens/auth/register_screen.h"

#include "screens/auth/auth_card_page.h"
#include "screens/auth/auth_form.h"
#include "screens/auth/form_field.h"
#include "screens/auth/form_message_box.h"
#include "screens/auth/form_submission.h"
#include "services/bff_service.h"
#include "services/user_facing_error.h"
#include "widgets/common_button.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

RegisterScreen::RegisterScreen(QWidget *parent) : QWidget(parent), m_service(BffService::instance())
{
    setObjectName(QStringLiteral("registerScreen"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 28, 24, 20);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("注册账号"), column);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *notice = new FormMessageBox(FormMessageBox::Kind::warning, QStringLiteral("registerNotice"), column);
    notice->setText(QStringLiteral("提示：注册过程不验证邮箱，请确认邮箱填写正确后再提交，避免无法找回密码。"));
    layout->addWidget(notice);
    m_email = AuthForm::emailField(column);
    layout->addWidget(m_email);
    m_password = new FormField(QStringLiteral("密码"), FormField::Kind::password, QStringLiteral("password"), column);
    m_password->setCheck(FormChecks::newPassword(QStringLiteral("请输入密码")));
    layout->addWidget(m_password);
    AuthForm::moveOnWithEnter(m_email, m_password);
    auto *error = new FormMessageBox(FormMessageBox::Kind::error, QStringLiteral("registerError"), column);
    layout->addWidget(error);
    // The action returns handleRegister's task, so each submission gets the running coroutine
    // back; Enter in the password field submits too.
    m_submission = new FormSubmission(
        QStringLiteral("注册"), QStringLiteral("registerSubmit"), [this] { return handleRegister(); }, column);
    m_submission->submitOnEnter(m_password);
    layout->addWidget(m_submission->button());
    CommonButton *back = AuthForm::backToSignInButton(column);
    layout->addWidget(back, 0, Qt::AlignHCenter);
    // The back button is handed over with the two fields, and the error box is where failures are
    // reported.
    m_submission->setForm({m_email, m_password, back}, error);

    auto restyle = [title] {
        const Theme &theme = Theme::current();
        AuthForm::styleText(title, TextStyleExtension::toBold(theme.text(TypeRole::headlineSmall)),
                            theme.scheme().onSurface);
    };
    // The connection's context is the title, so it ends when the title is destroyed.
    connect(&Theme::current(), &Theme::changed, title, restyle);
    restyle();
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new AuthCardPage(column, this));
    // Giving the screen focus puts it in the e-mail field.
    setFocusProxy(m_email);
}

bool RegisterScreen::isBusy() const
{
    return m_submission->isBusy();
}

QCoro::Task<> RegisterScreen::handleRegister()
{
    // The screen can be destroyed while any of the awaits below is pending; the check after the
    // try block stops any member from being touched then.
    QPointer<RegisterScreen> self(this);
    if (!AuthForm::validate({m_email, m_password}))
        co_return;
    m_submission->begin();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // This local copy of the shared pointer keeps the service alive across the awaits, even if the
    // screen and its member go away.
    const std::shared_ptr<BffService> service = m_service;
    std::exception_ptr failure;
    try {
        co_await service->registerAccount(email, password);
        // If the registration's answer already stored a token, no second sign-in is made;
        // otherwise it signs in with the trimmed e-mail and the password exactly as typed.
        const bool tokenStored = co_await service->isLoggedIn();
        if (!tokenStored)
            co_await service->login(email, password);
        co_await service->fetchMe();
    } catch (...) {
        // The failure is only recorded here; it is shown after the screen is known to still exist.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        m_submission->setBusy(false);
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop(true);
        co_return;
    }
    // The exception is turned into the user-facing text that the error box shows.
    m_submission->fail(userFacingErrorMessage(failure));
    Q_EMIT attemptFailed();
}
