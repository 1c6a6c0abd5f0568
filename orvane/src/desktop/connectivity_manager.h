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
    // A TUN or TAP device as the kernel reports it, such as the one the core makes in TUN mode.
    bool tunnel = false;
};

// Watches the kinds of connection the computer has ("ethernet", "wifi", "vpn", "other", or "none") and hands
// each changed list to its parent's handler (Application::handleConnectivityChange). The platform's
// connectivity notices trigger a look at once; a look every few seconds catches what they miss (a VPN adapter
// coming or going, a system without a backend).
class ConnectivityManager : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QStringList &kinds)>;
    static constexpr int pollIntervalMs = 5'000;

    explicit ConnectivityManager(Handler handler, QObject *parent = nullptr);

    // Looks at the interfaces now; delivers when the kinds changed.
    void refresh();
    // Hands `kinds` to the handler when they differ from the last ones.
    void deliver(const QStringList &kinds);

    static QStringList connectionKinds(const QList<InterfaceSummary> &interfaces);

private:
    Handler m_handler;
    QStringList m_kinds;
    QTimer m_poll;
};
