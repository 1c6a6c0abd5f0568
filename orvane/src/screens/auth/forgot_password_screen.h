#pragma once

// Password reset under the title bar "找回密码": an e-mail code sent to the address (the code button then counts
// 60 seconds down before it may send again), the new password twice, and the reset. After a reset the dialog
// "重置成功" leads back to the sign-in screen; a failure shows once, in the error box.

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <memory>

class BffService;
class BusyButton;
class FormField;
class FormMessageBox;
class FormSubmission;

class ForgotPasswordScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;

    explicit ForgotPasswordScreen(QWidget *parent = nullptr);

    int countdown() const
    {
        return m_countdown;
    }
    bool isCountdownRunning() const
    {
        return m_countdownTimer.isActive();
    }

Q_SIGNALS:
    // A code request has ended (sent or failed).
    void codeRequestFinished();
    // A reset has ended: the success dialog shown, or the failure in the error box.
    void resetFinished();

private:
    QCoro::Task<> sendEmailCode();
    void startCountdown();
    void tickCountdown();
    QCoro::Task<> handleResetPassword();
    void setSending(bool sending);
    void updateCodeButton();

    std::shared_ptr<BffService> m_service;
    FormField *m_email;
    FormField *m_code;
    FormField *m_newPassword;
    FormField *m_repeatedPassword;
    FormMessageBox *m_error;
    BusyButton *m_sendCode;
    FormSubmission *m_submission;
    QTimer m_countdownTimer;
    int m_countdown = 0;
    bool m_sending = false;
};
