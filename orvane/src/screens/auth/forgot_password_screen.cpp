/*
 * Runs the forgotten-password reset: the user asks for an e-mailed code, types it with a new
 * password twice, and the reset goes to the backend. The send-code button takes its state from one
 * function fed by a one-second countdown timer and the submission's busy signal, so it is disabled
 * while a code is sending, during the countdown and while a reset runs. Both backend calls check
 * that the screen still exists after their await before touching it.
 */
#include "screens/auth/forgot_password_screen.h"

#include "app/guarded_zone.h"
#include "screens/auth/account_dialog.h"
#include "screens/auth/auth_card_page.h"
#include "screens/auth/auth_form.h"
#include "screens/auth/form_field.h"
#include "screens/auth/form_message_box.h"
#include "screens/auth/form_submission.h"
#include "services/bff_service.h"
#include "services/user_facing_error.h"
#include "widgets/busy_button.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/status_manager.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

ForgotPasswordScreen::ForgotPasswordScreen(QWidget *parent) : QWidget(parent), m_service(BffService::instance())
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    m_email = AuthForm::emailField(column);
    layout->addWidget(m_email);

    m_code = new FormField(QStringLiteral("验证码"), FormField::Kind::number, QStringLiteral("emailCode"), column);
    m_code->setHint(QStringLiteral("请输入验证码"));
    m_code->setCheck(FormChecks::required(QStringLiteral("请输入验证码")));
    layout->addWidget(m_code);
    m_sendCode = new BusyButton(QStringLiteral("发送验证码"), CommonButton::Kind::tonal, column);
    m_sendCode->setObjectName(QStringLiteral("sendCodeButton"));
    m_sendCode->setMinimumSize(112, 44);
    connect(m_sendCode, &QAbstractButton::clicked, this, [this] { runGuarded(sendEmailCode()); });
    m_code->addTrailing(m_sendCode);

    m_newPassword =
        new FormField(QStringLiteral("新密码"), FormField::Kind::password, QStringLiteral("newPassword"), column);
    m_newPassword->setCheck(FormChecks::newPassword(QStringLiteral("请输入新密码")));
    layout->addWidget(m_newPassword);
    m_repeatedPassword = new FormField(QStringLiteral("确认新密码"), FormField::Kind::password,
                                       QStringLiteral("repeatedPassword"), column);
    m_repeatedPassword->setCheck(FormChecks::required(QStringLiteral("请再次输入密码")));
    layout->addWidget(m_repeatedPassword);
    m_error = new FormMessageBox(FormMessageBox::Kind::error, QStringLiteral("resetError"), column);
    layout->addWidget(m_error);
    m_submission = new FormSubmission(
        QStringLiteral("重置密码"), QStringLiteral("resetSubmit"), [this] { return handleResetPassword(); }, column);
    // Enter in the last field submits the form.
    m_submission->submitOnEnter(m_repeatedPassword);
    layout->addWidget(m_submission->button());
    CommonButton *back = AuthForm::backToSignInButton(column);
    layout->addWidget(back, 0, Qt::AlignHCenter);
    m_submission->setForm({m_email, m_code, m_newPassword, m_repeatedPassword, back}, m_error);
    // The send-code button also depends on the submission's busy state, so it is refreshed
    // whenever that changes.
    connect(m_submission, &FormSubmission::busyChanged, this, &ForgotPasswordScreen::updateCodeButton);

    m_countdownTimer.setInterval(1s);
    connect(&m_countdownTimer, &QTimer::timeout, this, &ForgotPasswordScreen::tickCountdown);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new CommonScaffold(new AuthCardPage(column), {.title = QStringLiteral("找回密码")}, this));
    setFocusProxy(m_email);
}

void ForgotPasswordScreen::updateCodeButton()
{
    m_sendCode->setBusy(m_sending);
    // e.g. m_countdown 5 shows "5秒" and disables the button; at 0 it reads "发送验证码" again and is
    // enabled unless a code is sending or a reset is busy.
    m_sendCode->setText(m_countdown > 0 ? QStringLiteral("%1秒").arg(m_countdown) : QStringLiteral("发送验证码"));
    m_sendCode->setEnabled(!m_sending && m_countdown <= 0 && !m_submission->isBusy());
}

void ForgotPasswordScreen::setSending(bool sending)
{
    m_sending = sending;
    updateCodeButton();
}

void ForgotPasswordScreen::startCountdown()
{
    m_countdown = kCountdownSeconds;
    m_countdownTimer.start();
    updateCodeButton();
}

void ForgotPasswordScreen::tickCountdown()
{
    // The tick that brings the count to 0 leaves the timer running; the next tick lands here and
    // stops it, one second after the label came back.
    if (m_countdown <= 0) {
        m_countdownTimer.stop();
        return;
    }
    --m_countdown;
    updateCodeButton();
}

QCoro::Task<> ForgotPasswordScreen::sendEmailCode()
{
    QPointer<ForgotPasswordScreen> self(this);
    const QString email = m_email->text().trimmed();
    // A rough check before any request: an empty address or one without '@' is refused locally.
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        m_error->setText(QStringLiteral("请输入有效的邮箱地址"));
        m_email->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    setSending(true);
    m_error->setText(QString());
    // A local copy keeps the service alive across the await even if the screen, and its member
    // with it, is destroyed in the meantime.
    const std::shared_ptr<BffService> service = m_service;
    std::exception_ptr failure;
    try {
        co_await service->sendEmailCode(email);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have closed during the request; then nothing of it is touched.
    if (!self)
        co_return;
    setSending(false);
    // Emitted after every finished request, successful or not, once the busy state is cleared.
    Q_EMIT codeRequestFinished();
    if (!failure) {
        startCountdown();
        // The code button waits out its countdown: the code is what to type next.
        m_code->setFocus(Qt::OtherFocusReason);
        showNotifier(this, QStringLiteral("验证码已发送，请查收邮箱"), std::nullopt, 4s);
        co_return;
    }
    // On failure no countdown starts, so the code can be requested again at once.
    m_error->setText(userFacingErrorMessage(failure));
    m_email->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ForgotPasswordScreen::handleResetPassword()
{
    QPointer<ForgotPasswordScreen> self(this);
    if (!AuthForm::validate({m_email, m_code, m_newPassword, m_repeatedPassword}))
        co_return;
    // Compared as typed, without trimming, which is also how the new password is sent.
    if (m_newPassword->text() != m_repeatedPassword->text()) {
        m_error->setText(QStringLiteral("两次输入的密码不一致"));
        m_repeatedPassword->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    m_submission->begin();
    const std::shared_ptr<BffService> service = m_service;
    std::exception_ptr failure;
    try {
        // The e-mail and code are trimmed; the password goes as typed.
        co_await service->resetPassword(m_email->text().trimmed(), m_code->text().trimmed(), m_newPassword->text());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // The controls stay disabled: the page is done, whichever way the dialog closes.
        Q_EMIT resetFinished();
        // The dialog is awaited, so the screen may be gone when it closes; hence the second check
        // of self.
        const bool confirmed = co_await showAccountDialog(this, QStringLiteral("重置成功"),
                                                          QStringLiteral("密码重置成功，请返回登录页面登录"));
        if (self && confirmed) {
            if (Navigator *navigator = Navigator::of(this))
                navigator->pop();
        }
        co_return;
    }
    // A failed reset passes its text to the form before resetFinished is emitted.
    m_submission->fail(userFacingErrorMessage(failure));
    Q_EMIT resetFinished();
}
