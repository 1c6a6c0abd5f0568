#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The account's stored values under their preference keys. The token, the saved password and the registration's
// auth data are secrets: they live in the protected store; a clear copy left in the preferences by an older
// installation is still read, and the next write or removal of that key drops it. Writing or removing a secret
// never waits for the protected store and never fails because of it (BffSecretKeeper): without a usable store the
// secret lives for this run.
//
// One token cache serves the whole process, so clearing the token clears it for every holder of the backend
// client.
namespace BffKeys {
inline const QString token = QStringLiteral("trevik_bff_token");
inline const QString expiresAt = QStringLiteral("trevik_bff_expires_at");
inline const QString authData = QStringLiteral("trevik_bff_auth_data");
inline const QString lastSuccessBaseUrl = QStringLiteral("trevik_bff_last_success_base_url");
inline const QString savedEmail = QStringLiteral("trevik_saved_email");
inline const QString savePassword = QStringLiteral("trevik_save_password");
inline const QString savedPassword = QStringLiteral("trevik_saved_password");
} // namespace BffKeys

class BffCredentials
{
public:
    static QCoro::Task<std::optional<QString>> getToken();
    // Stores the token without any double-quote characters; the expiry only when given (empty text included).
    static QCoro::Task<> saveToken(QString token, std::optional<QString> expiresAt);
    // Forgets the token and its expiry; the saved e-mail, password, option, auth data and base address stay. No
    // later run trusts a token the protected store still holds (it is removed at the next start when the store
    // did not take the removal in this one).
    static QCoro::Task<> clearToken();
    // The first step of a sign-out, written at once: from now on no later run trusts the stored token, even when
    // this one ends before clearToken. Throws when the preferences cannot be written.
    static void recordSignOut();
    static QCoro::Task<bool> isLoggedIn();
    // A session is on record without asking the protected store: the token listed as written to it, or the clear
    // copy an older installation left. isLoggedIn confirms it. False when the preferences cannot be read, after a
    // clear of this run, and after a sign-out whose removal the store has not taken yet.
    static bool hasStoredSession();

    static QCoro::Task<> saveAuthData(QString json);

    static std::optional<QString> getSavedEmail();
    // True when the option was never written.
    static bool getSavePasswordOption();
    // The password only while the option is stored and on.
    static QCoro::Task<std::optional<QString>> getSavedPassword();
    static QCoro::Task<> setSavedCredentials(QString email, QString password, bool savePassword);

    // Drops the in-memory token so that the next read goes to the store (tests, a new store installed).
    static void forgetCachedToken();

private:
    static QCoro::Task<std::optional<QString>> readSecret(QString key);
    static QCoro::Task<> writeSecret(QString key, QString value);
    static QCoro::Task<> removeSecret(QString key);
};
