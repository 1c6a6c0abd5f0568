#pragma once

// The developer sign-in page ("BFF 登录", from the developer options): signs in, fetches the account's
// configuration and hands it to the controller's import, past the sign-in gate, the saved credentials and the
// account snapshot; it also shows the backend base address in use. Failures show raw, after "失败: ".
//
// importBffConfigInBackground is the screens' way to the controller's import of a fetched configuration.

#include <QCoroTask>
#include <QWidget>

#include <memory>

class BffService;
class FormField;
class FormSubmission;
class QLabel;

// True when the configuration was stored as the service's profile, the core restarted and its groups arrived.
QCoro::Task<bool> importBffConfigInBackground(QString text, bool showUserError = true);

class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

Q_SIGNALS:
    // A sign-in ended with a status text.
    void attemptFailed();

private:
    QCoro::Task<> onLogin();
    void showStatus(const QString &text);

    std::shared_ptr<BffService> m_service;
    FormField *m_email;
    FormField *m_password;
    QLabel *m_status;
    FormSubmission *m_submission;
    QLabel *m_base;
};
