#pragma once

#include "common/json.h"

#include "fixture_server_process.h"
#include <QByteArray>
#include <QString>
#include <QStringList>

// The fixture backend (testing/backend) as a child process on a free loopback port, with its control routes.
// Control calls block (plain sockets, no event loop), so tests may use them between awaited steps.
class FixtureBackendProcess
{
public:
    static inline const QString demoEmail = QStringLiteral("demo@example.com");
    static inline const QString demoPassword = QStringLiteral("orvane-demo");

    // Starts $BUILD_BIN_DIR/fixture-backend --port 0 with `arguments` and reads the base address from its first line.
    bool start(const QStringList &arguments = {});
    void stop();

    QString baseUrl() const
    {
        return m_server.baseUrl();
    }
    quint16 port() const;

    // One control call; the answer's JSON body (null when it had none).
    Json control(const QByteArray &method, const QString &path, const Json &body = nullptr) const;

    // {"path", "method"?, "status"?, "body"?, "content_type"?, "delay_ms"?, "hang"?, "drop"?, "times"?}
    void addFault(const Json &fault) const;
    void clearFaults() const;
    void applySettings(const Json &settings) const;
    void reset() const;
    void markPaid(const QString &tradeNo) const;
    // A fresh token of the account, issued without a sign-in.
    QString tokenFor(const QString &email) const;
    // The e-mail code last sent to `email` (the control call fails the test when none was).
    QString emailCode(const QString &email) const;
    // Requests of the API seen so far (method, path, query, authorization, accept, content_type, body).
    Json requests() const;
    void clearRequests() const;

private:
    FixtureServerProcess m_server;
};
