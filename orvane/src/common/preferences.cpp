/*
 * Keeps the settings file and the protected secret store in step. Plain entries go straight
 * through PreferencesStore, and store throws writeFailure when a write fails. The WebDAV password
 * is split out of the settings document on save and put back on read. Password writes are queued
 * through m_davQueue, and m_davPassword caches what the protected store holds. Secrets written for
 * other parts are listed under "secretKeys" in the file, so that clearPreferences can find and
 * remove them later.
 */
#include "common/preferences.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/file_error.h"

#include <exception>
#include <stdexcept>

namespace {
const QString secretKeysKey = QStringLiteral("secretKeys");
const std::string davPropsMember = "davProps";
const std::string passwordMember = "password";

std::string jsonText(const Json &value)
{
    // Compact output (indent -1); invalid UTF-8 is replaced by U+FFFD instead of making dump
    // throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> decodeObject(const Json *stored)
{
    if (!stored || !stored->is_string())
        return std::nullopt;
    // The stored value is JSON text inside a JSON string. Parsing without exceptions yields a
    // discarded value on bad text, which fails the object check below.
    Json decoded = Json::parse(stored->get_ref<const std::string &>(), nullptr, false);
    if (!decoded.is_object())
        return std::nullopt;
    return decoded;
}

void warn(const QString &text)
{
    commonPrint().log(text, LogLevel::warning);
}

// Hands the turn to the next queued write however the current one ends.
struct CompleteOnExit
{
    Completer<bool> done;

    ~CompleteOnExit()
    {
        // This runs on every exit from storeDavPassword, the early returns and the caught failure
        // included, so a later save waiting on this completer is never left blocked.
        done.complete(true);
    }
};
} // namespace

Preferences::Preferences(const QString &filePath, std::shared_ptr<SecretStore> secrets)
    : m_store(filePath.isEmpty() ? nullptr : PreferencesStore::open(filePath)), m_path(filePath),
      m_secrets(std::move(secrets))
{
    // The queue starts completed, so the first save finds its turn already free.
    m_davQueue.complete(true);
}

bool Preferences::isInit() const
{
    return m_store != nullptr;
}

std::optional<FileError> Preferences::lastWriteFailure() const
{
    return m_store ? m_store->lastWriteFailure() : std::nullopt;
}

FileError Preferences::writeFailure() const
{
    // When the store records no failure (or there is no store), a generic error naming the file
    // path is thrown instead.
    return lastWriteFailure().value_or(FileError(m_path, QStringLiteral("Cannot write the preferences")));
}

QCoro::Task<std::optional<Json>> Preferences::getConfigMap()
{
    if (!m_store)
        co_return std::nullopt;
    std::optional<Json> config = decodeObject(m_store->find(configKey));
    if (!config)
        co_return std::nullopt;
    const auto dav = config->find(davPropsMember);
    // No davProps object means there is nothing to restore. A document that still carries a
    // password member is returned as stored, and the protected store is not asked.
    if (dav == config->end() || !dav->is_object() || dav->contains(passwordMember))
        co_return config;

    QString password;
    try {
        password = (co_await m_secrets->read(davPasswordSecret)).value_or(QString());
        // The value read is now known, so a later save of the same text skips the protected store.
        m_davPassword = {true, password};
    } catch (const SecretStoreUnavailable &error) {
        // The document still needs a password member; the empty text stands in, and the save does not take it for
        // a change (m_davPassword stays unknown).
        warn(QStringLiteral("the WebDAV password could not be read: ") + QString::fromUtf8(error.what()));
    }
    (*config)[davPropsMember][passwordMember] = password;
    co_return config;
}

QCoro::Task<bool> Preferences::saveConfig(Json config)
{
    if (!m_store)
        co_return false;
    std::optional<QString> password;
    bool removeEntry = false;
    // The first document (a first start) has no password of ours behind it: the protected store, which may never
    // answer on a desktop without one, is not asked to remove anything.
    const bool firstDocument = m_store->find(configKey) == nullptr;
    const auto dav = config.find(davPropsMember);
    // An explicit null davProps means the entry is to be removed. On the first document this case
    // is skipped, and nothing is queued for the protected store.
    if (dav != config.end() && dav->is_null() && !firstDocument) {
        password = QString();
        removeEntry = true;
    } else if (dav != config.end() && dav->is_object()) {
        const auto member = dav->find(passwordMember);
        if (member != dav->end()) {
            // The password is taken out of the document before it is written, so it never reaches
            // the file; a non-string member counts as empty.
            password = member->is_string() ? member->get<QString>() : QString();
            dav->erase(member);
        }
    }

    // The file is written before the first wait, so files land in the order of the saves.
    const bool written = m_store->set(configKey, jsonText(config));
    if (!written)
        warn(QStringLiteral("the settings could not be written to ") + m_path);
    // Without a password member there is nothing for the protected store, and only the file result
    // counts.
    if (!password)
        co_return written;

    // Each save chains onto the previous one: it waits on the old completer and installs its own
    // for the next save. Two quick saves therefore reach the protected store in call order.
    Completer<bool> previous = m_davQueue;
    Completer<bool> done;
    m_davQueue = done;
    const bool stored = co_await storeDavPassword(*password, removeEntry, previous, done);
    co_return written &&stored;
}

QCoro::Task<bool> Preferences::storeDavPassword(QString password, bool removeEntry, Completer<bool> previous,
                                                Completer<bool> done)
{
    co_await previous.future();
    CompleteOnExit turn{done};
    // An unchanged password costs no protected-store call; for example, a save of "x" right after
    // reading "x" returns true at once.
    if (m_davPassword.known && m_davPassword.value == password)
        co_return true;
    // A password that could not be read is not known to be empty: writing the stand-in would destroy it.
    if (!m_davPassword.known && password.isEmpty() && !removeEntry)
        co_return true;
    try {
        // An empty password means no entry, so it is removed rather than written as empty text.
        if (password.isEmpty())
            co_await m_secrets->remove(davPasswordSecret);
        else
            co_await m_secrets->write(davPasswordSecret, password);
        // The cache is updated only after success; a failed write leaves the previous knowledge in
        // place.
        m_davPassword = {true, password};
        co_return true;
    } catch (const SecretStoreUnavailable &error) {
        warn(QStringLiteral("the WebDAV password could not be stored: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

int Preferences::getVersion() const
{
    if (!m_store)
        return 0;
    const Json *version = m_store->find(versionKey);
    // A JSON null counts as absent; any other non-integer value, such as a string, throws.
    if (!version || version->is_null())
        return 0;
    if (!version->is_number_integer())
        throw std::runtime_error("the stored data version is not an integer: " + version->dump());
    return version->get<int>();
}

void Preferences::setVersion()
{
    store(versionKey, currentVersion);
}

std::optional<Json> Preferences::getKelvoConfigMap() const
{
    if (!m_store)
        return std::nullopt;
    // Like the settings document, this entry is stored as JSON text inside a string.
    return decodeObject(m_store->find(kelvoConfigKey));
}

void Preferences::clearKelvoConfig()
{
    if (m_store)
        m_store->remove(kelvoConfigKey);
}

QCoro::Task<> Preferences::clearPreferences()
{
    if (!m_store)
        co_return;
    // The WebDAV entry is always included, and listed keys are added without duplicates.
    QStringList secrets{davPasswordSecret};
    if (const Json *listed = m_store->find(secretKeysKey); listed && listed->is_array()) {
        for (const Json &key : *listed) {
            if (key.is_string() && !secrets.contains(key.get<QString>()))
                secrets.append(key.get<QString>());
        }
    }

    QStringList kept;
    std::exception_ptr failure;
    // Every key is tried even after a failure; the last failure is kept and rethrown once the file
    // work is done.
    for (const QString &key : std::as_const(secrets)) {
        try {
            co_await m_secrets->remove(key);
        } catch (const SecretStoreUnavailable &) {
            kept.append(key);
            failure = std::current_exception();
        }
    }
    // The password counts as known-absent only when its removal succeeded; otherwise its state is
    // unknown.
    m_davPassword = {!kept.contains(davPasswordSecret), QString()};

    bool written = m_store->clear();
    // Entries that could not be removed stay listed, so a later clearing still finds them.
    if (!kept.isEmpty())
        written = m_store->set(secretKeysKey, Json(kept)) && written;
    // A file failure is thrown before a secret failure, so when both happen the caller sees the
    // FileError.
    if (!written)
        throw writeFailure();
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<QString> Preferences::text(const QString &key) const
{
    const Json *value = m_store ? m_store->find(key) : nullptr;
    // Values of another JSON type read as absent rather than throwing; flag below follows the same
    // rule.
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<QString>();
}

std::optional<bool> Preferences::flag(const QString &key) const
{
    const Json *value = m_store ? m_store->find(key) : nullptr;
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

void Preferences::setText(const QString &key, const QString &value)
{
    store(key, value);
}

void Preferences::setFlag(const QString &key, bool value)
{
    store(key, value);
}

void Preferences::remove(const QString &key)
{
    // Without a store this does nothing, as the setters do.
    if (m_store && !m_store->remove(key))
        throw writeFailure();
}

QCoro::Task<std::optional<QString>> Preferences::readSecret(QString key)
{
    co_return co_await m_secrets->read(key);
}

QCoro::Task<> Preferences::writeSecret(QString key, QString value)
{
    co_await m_secrets->write(key, value);
    // The key is listed only after the protected write succeeds; if that write throws, the file
    // stays unchanged.
    listSecretKey(key, true);
    // The plain entry under the same key is dropped, so no clear copy stays in the file.
    remove(key);
}

QCoro::Task<> Preferences::removeSecret(QString key)
{
    co_await m_secrets->remove(key);
    listSecretKey(key, false);
    remove(key);
}

void Preferences::store(const QString &key, Json value)
{
    // A failed set throws the store's recorded failure; without a store the value is dropped
    // silently.
    if (m_store && !m_store->set(key, std::move(value)))
        throw writeFailure();
}

bool Preferences::isSecretListed(const QString &key) const
{
    return listedSecretKeys().contains(key);
}

QStringList Preferences::listedSecretKeys() const
{
    QStringList keys;
    if (!m_store)
        return keys;
    if (const Json *stored = m_store->find(secretKeysKey); stored && stored->is_array()) {
        for (const Json &entry : *stored) {
            if (entry.is_string())
                keys.append(entry.get<QString>());
        }
    }
    return keys;
}

void Preferences::listSecretKey(const QString &key, bool listed)
{
    if (!m_store)
        return;
    QStringList keys = listedSecretKeys();
    // Asking for the state the key is already in writes nothing.
    if (keys.contains(key) == listed)
        return;
    if (listed)
        keys.append(key);
    else
        keys.removeAll(key);
    // The last key removed drops the "secretKeys" entry itself rather than storing an empty array.
    if (keys.isEmpty())
        remove(secretKeysKey);
    else
        store(secretKeysKey, Json(keys));
}

Preferences &preferences()
{
    static Preferences instance = [] {
        QString path;
        try {
            // When the path cannot be had, it stays empty, and the constructor then opens no
            // store, so isInit() is false for the whole run.
            path = appPath().sharedPreferencesPath();
        } catch (const FileError &error) {
            warn(QStringLiteral("no preferences file: ") + QString::fromUtf8(error.what()));
        }
        return Preferences(path, secretStore());
    }();
    return instance;
}
