// Connection kinds from the interface list; only changes reach the handler.
#include "desktop/connectivity_manager.h"
#include "support/test_registry.h"

#include <QNetworkInterface>
#include <QTest>

class ConnectivityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindsFromInterfaces_data();
    void kindsFromInterfaces();
    void onlyChangesAreDelivered();
};

void ConnectivityTest::kindsFromInterfaces_data()
{
    QTest::addColumn<QList<InterfaceSummary>>("interfaces");
    QTest::addColumn<QStringList>("kinds");
    const InterfaceSummary lo{"lo", QNetworkInterface::Loopback, true, true};
    const InterfaceSummary eth{"enp3s0", QNetworkInterface::Ethernet, true, false};
    const InterfaceSummary ethDown{"enp4s0", QNetworkInterface::Ethernet, false, false};
    const InterfaceSummary wifi{"wlp2s0", QNetworkInterface::Wifi, true, false};
    const InterfaceSummary tun{"tun0", QNetworkInterface::Unknown, true, false};
    const InterfaceSummary wg{"wg0", QNetworkInterface::Unknown, true, false};
    const InterfaceSummary ppp{"dialup", QNetworkInterface::Ppp, true, false};
    const InterfaceSummary bridge{"virbr0", QNetworkInterface::Virtual, true, false};
    const InterfaceSummary ownTun{"Orvane", QNetworkInterface::Unknown, true, false};
    const InterfaceSummary namedTunnel{"corp", QNetworkInterface::Unknown, true, false, true};
    QTest::newRow("nothing but loopback") << QList<InterfaceSummary>{lo} << QStringList{"none"};
    QTest::newRow("a cable that is down") << QList<InterfaceSummary>{lo, ethDown} << QStringList{"none"};
    QTest::newRow("ethernet") << QList<InterfaceSummary>{lo, eth, ethDown} << QStringList{"ethernet"};
    QTest::newRow("wifi and a tunnel") << QList<InterfaceSummary>{wifi, tun} << QStringList{"vpn", "wifi"};
    QTest::newRow("wireguard and ppp count once")
        << QList<InterfaceSummary>{wg, ppp, eth} << QStringList{"ethernet", "vpn"};
    QTest::newRow("other kinds") << QList<InterfaceSummary>{bridge} << QStringList{"other"};
    QTest::newRow("the application's own TUN")
        << QList<InterfaceSummary>{eth, ownTun} << QStringList{"ethernet", "vpn"};
    QTest::newRow("a TUN device of any name") << QList<InterfaceSummary>{namedTunnel} << QStringList{"vpn"};
}

void ConnectivityTest::kindsFromInterfaces()
{
    QFETCH(QList<InterfaceSummary>, interfaces);
    QFETCH(QStringList, kinds);
    QCOMPARE(ConnectivityManager::connectionKinds(interfaces), kinds);
}

void ConnectivityTest::onlyChangesAreDelivered()
{
    QList<QStringList> delivered;
    ConnectivityManager manager([&delivered](const QStringList &kinds) { delivered << kinds; });
    manager.refresh(); // the interfaces as they were at creation
    QVERIFY(delivered.isEmpty());
    // A known starting point, whatever this machine's interfaces read.
    manager.deliver({"ethernet"});
    delivered.clear();
    manager.deliver({"none"});
    manager.deliver({"none"});
    manager.deliver({"wifi"});
    QCOMPARE(delivered, (QList<QStringList>{{"none"}, {"wifi"}}));
}

ORVANE_QTEST_GUILESS_MAIN(tst_desktop_connectivity, ConnectivityTest)
#include "tst_desktop_connectivity.moc"
