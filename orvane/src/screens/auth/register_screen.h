#pragma once

// Registration: e-mail and password (at least 6 characters). The backend creates the account; when its answer
// stored no token the screen signs in with the same values, reads the account, and closes with true, so that the
// sign-in screen completes the sign-in. A failure shows once, in the error box.

#include <QCoroTask>
#include <QWidget>

#include <memory>

class BffService;
class FormField;
class FormSubmission;

class RegisterScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RegisterScreen(QWidget *parent = nullptr);

    bool isBusy() const;

Q_SIGNALS:
    // A registration ended with an error shown.
    void attemptFailed();

private:
    QCoro::Task<> handleRegister();

    std::shared_ptr<BffService> m_service;
    FormField *m_email;
    FormField *m_password;
    FormSubmission *m_submission;
};
