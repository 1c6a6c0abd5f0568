// The Windows proxy options as the Windows store reads, recognises and writes them; the API calls themselves
// run only on Windows.
#include "platform/system_proxy_bypass.h"
#include "platform/wininet_proxy_setting.h"
#include "support/test_registry.h"

#include <QTest>

using namespace platform;

class WinInetProxySettingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pointsAt_data();
    void pointsAt();
    void pointingKeepsTheAutoConfigurationAddress();
    void jsonRoundTrip();
};

void WinInetProxySettingTest::pointsAt_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("expected");
    // The proxy flag on together with the direct flag, as written when pointing.
    const quint32 on = winInetDirect | winInetProxy;
    QTest::newRow("ours") << on << QStringLiteral("127.0.0.1:7890") << true;
    QTest::newRow("ours as localhost") << on << QStringLiteral("localhost:7890") << true;
    // A per-protocol list counts only when every protocol entry names the core. The "socks" row
    // below fails because "http" goes elsewhere.
    QTest::newRow("ours per protocol") << on << QStringLiteral("http=127.0.0.1:7890;https=127.0.0.1:7890") << true;
    QTest::newRow("another port") << on << QStringLiteral("127.0.0.1:7891") << false;
    // Guards against a prefix match: 78901 starts with 7890 but is another port.
    QTest::newRow("a longer port") << on << QStringLiteral("127.0.0.1:78901") << false;
    QTest::newRow("the user's server") << on << QStringLiteral("proxy.corp.example:3128") << false;
    QTest::newRow("http elsewhere, socks ours")
        << on << QStringLiteral("http=proxy.corp.example:3128;socks=127.0.0.1:7890") << false;
    // The right server without the proxy flag does not count.
    QTest::newRow("proxy switched off") << winInetDirect << QStringLiteral("127.0.0.1:7890") << false;
    QTest::newRow("automatic configuration") << (winInetDirect | winInetAutoProxyUrl) << QString() << false;
}

void WinInetProxySettingTest::pointsAt()
{
    QFETCH(quint32, flags);
    QFETCH(QString, server);
    QFETCH(bool, expected);
    QCOMPARE(winInetPointsAt(WinInetProxyOptions{.flags = flags, .proxyServer = server}, 7890), expected);
}

void WinInetProxySettingTest::pointingKeepsTheAutoConfigurationAddress()
{
    const WinInetProxyOptions options = winInetOptionsPointingAt(
        7890, bypassWithLocalNetworks({QStringLiteral("*.example.com")}), QStringLiteral("http://wpad.example/p.pac"));
    QCOMPARE(options.flags, winInetDirect | winInetProxy);
    QCOMPARE(options.proxyServer, QStringLiteral("127.0.0.1:7890"));
    QCOMPARE(options.autoConfigUrl, QStringLiteral("http://wpad.example/p.pac"));
    const QStringList bypass = options.proxyBypass.split(QLatin1Char(';'));
    QCOMPARE(bypass.first(), QStringLiteral("*.example.com"));
    QCOMPARE(bypass.last(), QStringLiteral("<local>"));
    for (const char *local : {"localhost", "127.*", "10.*", "172.16.*", "172.31.*", "192.168.*", "169.254.*", "[::1]"})
        QVERIFY2(bypass.contains(QLatin1String(local)), local);
    QVERIFY(winInetPointsAt(options, 7890));
}

void WinInetProxySettingTest::jsonRoundTrip()
{
    const WinInetProxyOptions options{winInetDirect | winInetAutoDetect | winInetProxy,
                                      QStringLiteral("http=proxy.corp.example:3128"), QStringLiteral("<local>;*.corp"),
                                      QStringLiteral("http://wpad.corp/proxy.pac")};
    // Options survive conversion to Json and back unchanged. A Json holding only flags yields no
    // options at all.
    QCOMPARE(winInetOptionsFromJson(winInetOptionsJson(options)), std::optional(options));
    QCOMPARE(winInetOptionsFromJson(Json{{"flags", 3}}), std::nullopt);
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_wininet_proxy_setting, WinInetProxySettingTest)
#include "tst_wininet_proxy_setting.moc"
