#pragma once

// The personal centre ("个人中心", the home shell's profile page): the account's e-mail address, the privacy note,
// the entry to the customer-service chat, the password change and the entry to the about page.
//
// The account is fetched once, just after the page is built, and again only through the retry button. The fetch always
// ends: a failure, a refused session the sign-in side kept, or no answer within the load time-out shows the error
// with its retry. Work that ends after the page is gone changes nothing. The password fields are emptied whenever the
// page is left: typed passwords do not wait for whoever comes to the window next.

#include "services/bff_me_response.h"

#include <QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BffService;
class BusyButton;
class FormField;
class ProviderContainer;
class ThemedLabel;
class QStackedWidget;
class SnackBar;

class ProfileView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds defaultLoadTimeout{15};
    static constexpr int minPasswordLength = 8;

    enum class Body
    {
        loading,
        error,
        empty,
        account
    };

    explicit ProfileView(ProviderContainer &container, QWidget *parent = nullptr);

    // Applies from the next load on.
    void setLoadTimeout(std::chrono::milliseconds timeout);
    Body body() const;
    bool isSaving() const
    {
        return m_saving;
    }

    // Fetches the account; the retry button's action.
    QCoro::Task<> load();
    // Checks the form and changes the password; the save button's action.
    QCoro::Task<> changePassword();
    // The form's first failed check as its message, none when it passes. The current password counts as typed;
    // the new one and its confirmation without surrounding white space.
    static std::optional<QString> passwordFormRefusal(const QString &current, const QString &next,
                                                      const QString &confirmation);

Q_SIGNALS:
    // A load ended on this page (account, error or empty).
    void loadEnded();
    // A password change that passed the checks has ended, with or without success.
    void passwordChangeEnded();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildAccount();
    QWidget *buildError();
    QWidget *buildEntry(char16_t icon, const QString &title, const QString &subtitle, const QString &name,
                        std::function<void()> onTap);
    QWidget *buildPasswordCard();
    void showBody(Body body);
    void showAccount(std::optional<BffMeResponse> account);
    void showLoadError(std::exception_ptr error);
    void setSaving(bool saving);

    ProviderContainer &m_container;
    std::shared_ptr<BffService> m_service;
    std::chrono::milliseconds m_loadTimeout = defaultLoadTimeout;
    std::optional<BffMeResponse> m_account;
    QStackedWidget *m_stack;
    ThemedLabel *m_email = nullptr;
    ThemedLabel *m_errorText = nullptr;
    FormField *m_current = nullptr;
    FormField *m_new = nullptr;
    FormField *m_confirmation = nullptr;
    BusyButton *m_save = nullptr;
    SnackBar *m_snackBar;
    bool m_saving = false;
};
