/*
 * Keeps the account token and the saved sign-in values. The token sits in a process-wide cache in
 * front of the protected store that bffSecretKeeper reaches. getToken fills the cache from the
 * store only when no save or clear ran during its read; it compares the cache's generation before
 * and after. saveToken, clearToken and forgetCachedToken each raise that generation. Plain values
 * go straight to bffPreferences, while secrets pass through readSecret, writeSecret and
 * removeSecret. hasStoredSession answers without the store, from the cleared flag, the revocation
 * mark and the preference records.
 */
#include "services/bff_credentials.h"

#include "services/bff_storage.h"

namespace {

struct TokenCache
{
    std::optional<QString> token;
    // Raised by every save and clear, so that a read that was under way meanwhile does not put back a stale token.
    quint64 generation = 0;
    // The last save or clear of this run was a clear: it outweighs a record the protected store kept by failing.
    bool cleared = false;
};

// A function-local static, built on first use and shared by every caller in the process.
TokenCache &tokenCache()
{
    static TokenCache cache;
    return cache;
}

} // namespace

QCoro::Task<std::optional<QString>> BffCredentials::readSecret(QString key)
{
    co_return co_await bffSecretKeeper().read(key);
}

QCoro::Task<> BffCredentials::writeSecret(QString key, QString value)
{
    // The keeper's write is not awaited, so this task ends before the store has taken the value.
    bffSecretKeeper().write(key, value);
    co_return;
}

QCoro::Task<> BffCredentials::removeSecret(QString key)
{
    bffSecretKeeper().remove(key);
    co_return;
}

QCoro::Task<std::optional<QString>> BffCredentials::getToken()
{
    TokenCache &cache = tokenCache();
    if (cache.token) {
        // A copy: co_return of a non-local lvalue would move out of the cache (QCoro 0.8 return_value).
        co_return std::optional<QString>(cache.token);
    }
    // Example: if saveToken runs while the read waits, the generation moves from 3 to 4. The
    // stored value just read is dropped, and the token just saved is returned.
    const quint64 generation = cache.generation;
    std::optional<QString> stored = co_await readSecret(BffKeys::token);
    if (cache.generation != generation) {
        co_return std::optional<QString>(cache.token);
    }
    // A missing token caches std::nullopt, which the check above treats as uncached, so the next
    // call asks the store again.
    cache.token = stored;
    co_return stored;
}

QCoro::Task<> BffCredentials::saveToken(QString token, std::optional<QString> expiresAt)
{
    // Every double quote is dropped; for example, "\"abc\"" is stored as abc.
    token.remove(QLatin1Char('"'));
    TokenCache &cache = tokenCache();
    // The generation is raised and the cache set before the write, so a getToken already waiting
    // cannot overwrite the new token with the old stored one.
    ++cache.generation;
    cache.token = token;
    cache.cleared = false;
    co_await writeSecret(BffKeys::token, token);
    if (expiresAt) {
        bffPreferences().setText(BffKeys::expiresAt, *expiresAt);
    }
}

QCoro::Task<> BffCredentials::clearToken()
{
    TokenCache &cache = tokenCache();
    ++cache.generation;
    cache.token.reset();
    cache.cleared = true;
    co_await removeSecret(BffKeys::token);
    bffPreferences().remove(BffKeys::expiresAt);
}

QCoro::Task<bool> BffCredentials::isLoggedIn()
{
    const std::optional<QString> token = co_await getToken();
    co_return token && !token->isEmpty();
}

void BffCredentials::recordSignOut()
{
    bffSecretKeeper().revoke(BffKeys::token);
}

bool BffCredentials::hasStoredSession()
{
    // A clear in this run outweighs any record, even one the store kept because its removal
    // failed.
    if (tokenCache().cleared)
        return false;
    try {
        if (bffSecretKeeper().isRevoked(BffKeys::token))
            return false;
        const std::optional<QString> clearCopy = bffPreferences().text(BffKeys::token);
        return (clearCopy && !clearCopy->isEmpty()) || bffPreferences().listsSecret(BffKeys::token);
    } catch (...) {
        return false;
    }
}

QCoro::Task<> BffCredentials::saveAuthData(QString json)
{
    co_await writeSecret(BffKeys::authData, json);
}

std::optional<QString> BffCredentials::getSavedEmail()
{
    return bffPreferences().text(BffKeys::savedEmail);
}

bool BffCredentials::getSavePasswordOption()
{
    // An option never written reads as on.
    return bffPreferences().flag(BffKeys::savePassword).value_or(true);
}

QCoro::Task<std::optional<QString>> BffCredentials::getSavedPassword()
{
    // Unlike getSavePasswordOption, an option never written counts as off here, so no password is
    // read.
    if (bffPreferences().flag(BffKeys::savePassword) != std::optional<bool>(true)) {
        co_return std::nullopt;
    }
    co_return co_await readSecret(BffKeys::savedPassword);
}

QCoro::Task<> BffCredentials::setSavedCredentials(QString email, QString password, bool savePassword)
{
    bffPreferences().setText(BffKeys::savedEmail, email);
    bffPreferences().setFlag(BffKeys::savePassword, savePassword);
    // An empty password removes the stored one even while saving is on.
    if (savePassword && !password.isEmpty()) {
        co_await writeSecret(BffKeys::savedPassword, password);
    } else {
        co_await removeSecret(BffKeys::savedPassword);
    }
}

void BffCredentials::forgetCachedToken()
{
    TokenCache &cache = tokenCache();
    ++cache.generation;
    cache.token.reset();
    // A forget is not a sign-out, so cleared is reset and hasStoredSession again consults the
    // records.
    cache.cleared = false;
}
