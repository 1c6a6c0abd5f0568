/*
 * Resolves the external controller's token. A configuration's own "secret", recorded by loaded,
 * wins in current; otherwise applicationSecret reads the protected store through the preferences,
 * and creates and stores a token when none is there. The application token is cached in the
 * object, so later calls return it without touching the store.
 */
#include "core/controller_secret.h"

#include "common/common_print.h"
#include "common/file_error.h"
#include "common/preferences.h"
#include "core/link_secret.h"

ControllerSecret::ControllerSecret(Preferences *preferences) : m_preferences(preferences) {}

QCoro::Task<QString> ControllerSecret::applicationSecret()
{
    // A token cached by an earlier call answers at once, with no store read.
    if (!m_application.isEmpty())
        co_return QString(m_application);
    if (!m_preferences)
        m_preferences = &preferences();
    std::optional<QString> stored;
    try {
        stored = co_await m_preferences->readSecret(storeKey);
    } catch (const SecretStoreUnavailable &error) {
        commonPrint().log(QStringLiteral("the external controller's token cannot be read from the protected store (%1)")
                              .arg(QString::fromUtf8(error.what())),
                          LogLevel::warning);
    }
    // Another call may have settled it while this one waited.
    if (!m_application.isEmpty())
        co_return QString(m_application);
    // An empty stored value counts as none and is replaced.
    if (stored && !stored->isEmpty()) {
        m_application = *stored;
        co_return QString(m_application);
    }
    // Taken before the write, so that a call arriving meanwhile uses this token instead of storing another.
    m_application = createLinkSecret();
    const QString created = m_application;
    try {
        co_await m_preferences->writeSecret(storeKey, created);
    } catch (const SecretStoreUnavailable &error) {
        commonPrint().log(QStringLiteral("the external controller's token cannot be stored (%1): it changes with the "
                                         "next start")
                              .arg(QString::fromUtf8(error.what())),
                          LogLevel::warning);
    } catch (const FileError &error) {
        // The token is stored; only the note that lets clearing all data find it is missing.
        commonPrint().log(QString::fromUtf8(error.what()), LogLevel::warning);
    }
    // The created token is returned even when storing it failed, so this run still has one.
    co_return created;
}

QCoro::Task<QString> ControllerSecret::current()
{
    if (!m_configured.isEmpty())
        co_return QString(m_configured);
    co_return co_await applicationSecret();
}

void ControllerSecret::loaded(const Json &config)
{
    m_configured = ownSecretOf(config);
}

QString ControllerSecret::ownSecretOf(const Json &config)
{
    if (!config.is_object())
        return {};
    const auto secret = config.find("secret");
    if (secret == config.end())
        return {};
    if (secret->is_string())
        return secret->get<QString>();
    // A numeric secret becomes its JSON text, e.g. 12345 gives "12345"; other types such as
    // booleans or objects give none.
    if (secret->is_number())
        return QString::fromStdString(secret->dump());
    return {};
}

ControllerSecret &controllerSecret()
{
    static ControllerSecret instance;
    return instance;
}
