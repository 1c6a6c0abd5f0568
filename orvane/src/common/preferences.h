#pragma once

#include "common/completer.h"
#include "common/json.h"
#include "common/preferences_store.h"
#include "common/secret_store.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The application's preferences: the settings document, the version of the stored data, the legacy
// core-configuration patch, and the account's plain entries, in one JSON file (PreferencesStore); the secrets
// beside them (the WebDAV password of the settings document, the account's token and saved password) only in the
// protected store, never in the file.
//
// The file is opened once, on construction. When it exists but cannot be read or is not JSON, the store is
// unusable for the whole run: isInit() is false, reads give nothing and writes change nothing.
class Preferences
{
public:
    static inline const QString configKey = QStringLiteral("config");
    static inline const QString versionKey = QStringLiteral("version");
    static inline const QString kelvoConfigKey = QStringLiteral("kelvo_config");
    static constexpr int currentVersion = 3;
    // The protected entry of the WebDAV password.
    static inline const QString davPasswordSecret = QStringLiteral("webdav_password");

    Preferences(const QString &filePath, std::shared_ptr<SecretStore> secrets);

    bool isInit() const;
    // Why the last write of the file failed (the file keeps its earlier content); none when it succeeded or there
    // is no store.
    std::optional<FileError> lastWriteFailure() const;

    // The settings document with the WebDAV password put back; none without a store, without the key, or when the
    // value is not the JSON text of an object.
    QCoro::Task<std::optional<Json>> getConfigMap();
    // Stores the JSON form of the settings document, its WebDAV password apart in the protected store. True when
    // the file was written and the password, where it changed, stored.
    QCoro::Task<bool> saveConfig(Json config);

    // 0 when absent or without a store; throws std::runtime_error when the stored value is not an integer.
    int getVersion() const;
    // Stores the current data version; throws FileError when the file cannot be written.
    void setVersion();
    std::optional<Json> getKelvoConfigMap() const;
    // Never fails.
    void clearKelvoConfig();
    // Removes every entry of the file and the protected entries written through this object. Throws FileError or
    // SecretStoreUnavailable after clearing what it could; protected entries it could not remove stay listed.
    QCoro::Task<> clearPreferences();

    // Plain entries of other parts (the account's base address, e-mail, options). Setters throw FileError when
    // the file cannot be written; without a store they do nothing.
    std::optional<QString> text(const QString &key) const;
    std::optional<bool> flag(const QString &key) const;
    void setText(const QString &key, const QString &value);
    void setFlag(const QString &key, bool value);
    void remove(const QString &key);

    // Secrets of other parts, in the protected store. Writing or removing one also drops a clear copy that an
    // older installation left in the file. Throw SecretStoreUnavailable when the protected store cannot be used.
    QCoro::Task<std::optional<QString>> readSecret(QString key);
    QCoro::Task<> writeSecret(QString key, QString value);
    QCoro::Task<> removeSecret(QString key);
    // Whether a secret was written under `key` through this object and not removed since: known without asking
    // the protected store.
    bool isSecretListed(const QString &key) const;

private:
    // What the protected store is known to hold for the WebDAV password; unknown until it could be read or
    // written. An empty value stands for no entry.
    struct KnownSecret
    {
        bool known = false;
        QString value;
    };

    void store(const QString &key, Json value);
    // The failure of the write that just failed, to throw.
    FileError writeFailure() const;
    QCoro::Task<bool> storeDavPassword(QString password, bool removeEntry, Completer<bool> previous,
                                       Completer<bool> done);
    QStringList listedSecretKeys() const;
    void listSecretKey(const QString &key, bool listed);

    std::unique_ptr<PreferencesStore> m_store;
    QString m_path;
    std::shared_ptr<SecretStore> m_secrets;
    KnownSecret m_davPassword;
    // Protected-store writes of the password run one after the other, in the order of the saves.
    Completer<bool> m_davQueue;
};

// The preferences of the process, opened on first use from AppPath::sharedPreferencesPath with secretStore().
Preferences &preferences();
