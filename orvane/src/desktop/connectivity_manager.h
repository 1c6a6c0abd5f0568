#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// One network interface as far as the kind of connection goes.
struct InterfaceSummary
{
    QString name;
    int type = 0; // QNetworkInterface::InterfaceType
    bool upAndRunning = false;
    bool loopback = false;
};

// Watches the kinds of connection the computer has ("ethernet", "wifi", "vpn", "other", or "none") and hands
// each changed list to the handler, with whether the exit address should be checked again: only when a VPN is
// present as much as at the previous change (none before the first), so a VPN adapter coming or going does not
// start a check. The platform's connectivity notices trigger a look at once; a look every few seconds catches
// what they miss (a VPN adapter, a system without a backend).
class ConnectivityManager : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QStringList &kinds, bool checkIp)>;
    static constexpr int pollIntervalMs = 5'000;

    explicit ConnectivityManager(Handler handler, QObject *parent = nullptr);

    // Looks at the interfaces now; delivers when the kinds changed.
    void refresh();
    // The handler's part of a change, for tests and for the platform notice.
    void deliver(const QStringList &kinds);

    static QStringList connectionKinds(const QList<InterfaceSummary> &interfaces);

private:
    Handler m_handler;
    QStringList m_kinds;
    bool m_lastHadVpn = false;
    QTimer m_poll;
};
