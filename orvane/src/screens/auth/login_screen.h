#pragma once

// The sign-in screen: e-mail and password (the password kept for next time only in the protected store, and only
// when asked; a line under "保存密码" says when that store cannot be used), the branches to registration and
// password reset. No sign-in waits for the protected store. A sign-in is complete only when the account's
// configuration has been fetched and imported as the service's profile; a sign-in that stops before that leaves
// no token behind, so that the next start does not open an empty home. Every failure shows as the user-facing
// text; while a sign-in runs every control that could start another is disabled.

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class BffService;
class CommonButton;
class CommonCheckBox;
class FormField;
class FormSubmission;
class QLabel;

class LoginScreen : public QWidget
{
    Q_OBJECT
public:
    LoginScreen(std::function<void()> onLoginSuccess, QWidget *parent = nullptr);

    bool isBusy() const;

Q_SIGNALS:
    // The saved credentials have been read into the form.
    void savedCredentialsLoaded();
    // A sign-in (or the completion after a registration) has ended, with or without an error text.
    void attemptFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> loadSavedCredentials();
    QCoro::Task<> handleLogin(bool isRetry = false);
    QCoro::Task<> completeLoginSuccess();
    QCoro::Task<> openRegistration();
    void openPasswordReset();
    void setSavePassword(bool save);
    // The protected store cannot keep the password: the line under "保存密码" says so, and the box is unticked and
    // cannot be ticked.
    void showPasswordCannotBeKept();
    void updateSavePasswordRow();
    void restyle();

    std::function<void()> m_onLoginSuccess;
    std::shared_ptr<BffService> m_service;
    QLabel *m_logo;
    QLabel *m_title;
    QLabel *m_subtitle;
    FormField *m_email;
    FormField *m_password;
    CommonCheckBox *m_savePasswordBox;
    QLabel *m_savePasswordLabel;
    QLabel *m_savePasswordHint;
    FormSubmission *m_submission;
    CommonButton *m_forgot;
    CommonButton *m_register;
    bool m_savePassword = true;
    bool m_storeRefuses = false;
};
