#pragma once

// The bearer token of the core's external controller. While the controller is open, every program and user of this
// machine could otherwise switch lines, read the connections and logs and change the ports: the application gives
// it a token of its own, created the first time the controller is opened and kept in the protected store (through
// the preferences, so that clearing all data removes it too), so that a dashboard set up once keeps working after
// a restart. A configuration that names its own "secret" keeps it: the user or the profile chose it on purpose.

#include "common/json.h"

#include <QCoroTask>
#include <QString>

class Preferences;

class ControllerSecret
{
public:
    // The protected-store entry of the application's token.
    static inline const QString storeKey = QStringLiteral("external_controller_secret");

    // Keeps the token through `preferences`; without them, through the process's preferences() at first use.
    explicit ControllerSecret(Preferences *preferences = nullptr);

    // The application's token: the stored one, else a new one (32 random bytes as 64 hexadecimal digits) that is
    // stored. Where the protected store cannot be used, a token for this run only, with a warning in the log. Never
    // logged itself.
    QCoro::Task<QString> applicationSecret();

    // The token the controller asks for: the loaded configuration's own, else the application's (created if
    // needed). What the settings screen offers to copy for a dashboard.
    QCoro::Task<QString> current();

    // The core loaded `config`: from now on its own "secret", if it names one, is the token.
    void loaded(const Json &config);

    // The "secret" a configuration names itself (a text or a number, as the core reads it); empty when none.
    static QString ownSecretOf(const Json &config);

private:
    Preferences *m_preferences;
    QString m_application;
    QString m_configured;
};

// The process's, over preferences().
ControllerSecret &controllerSecret();
