/*
 * Checks the three pure list transforms used to build a system bypass list.
 * bypassWithLocalNetworks cleans the user's entries and appends the loopback and private ranges
 * not already covered. bypassAsCidr turns dotted wildcards into CIDR ranges, and bypassAsWildcards
 * turns ranges back into dotted wildcards for settings that cannot hold CIDR. Each data row gives
 * an input list and the exact output list, so both content and order are checked.
 */
#include "platform/system_proxy_bypass.h"
#include "support/test_registry.h"

#include <QTest>

using namespace platform;

class SystemProxyBypassTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsLoopbackAndLocalNetworks_data();
    void keepsLoopbackAndLocalNetworks();
    void asCidr_data();
    void asCidr();
    void asWildcards_data();
    void asWildcards();
};

namespace {

// The local entries in the order bypassWithLocalNetworks appends them after the user's own
// entries.
const QStringList allLocal = {
    QStringLiteral("localhost"),      QStringLiteral("127.0.0.0/8"),   QStringLiteral("::1"),
    QStringLiteral("10.0.0.0/8"),     QStringLiteral("172.16.0.0/12"), QStringLiteral("192.168.0.0/16"),
    QStringLiteral("169.254.0.0/16"), QStringLiteral("fc00::/7"),      QStringLiteral("fe80::/10"),
    QStringLiteral("*.local"),
};

} // namespace

void SystemProxyBypassTest::keepsLoopbackAndLocalNetworks_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");

    // With no entries, the result is exactly the local list.
    QTest::newRow("empty list") << QStringList() << allLocal;
    QStringList withoutLoopback = allLocal;
    withoutLoopback.removeAll(QStringLiteral("localhost"));
    withoutLoopback.removeAll(QStringLiteral("127.0.0.0/8"));
    QTest::newRow("present in wildcard form, order kept")
        << QStringList{QStringLiteral("*.example.com"), QStringLiteral("127.*"), QStringLiteral("localhost")}
        << QStringList{QStringLiteral("*.example.com"), QStringLiteral("127.*"), QStringLiteral("localhost")} +
               withoutLoopback;
    // "  a.example " is trimmed and its duplicate dropped. The empty entry is dropped, and so are
    // entries holding a newline, comma, semicolon, apostrophe or space. The non-ASCII host, the
    // bracketed address with a port and "<local>" are kept.
    QTest::newRow("cleaned: trimmed, duplicates and entries no setting can hold dropped")
        << QStringList{QStringLiteral("  a.example "),
                       QStringLiteral("a.example"),
                       QString(),
                       QStringLiteral("b.example\nProxyType=0"),
                       QStringLiteral("c.example,d.example"),
                       QStringLiteral("e.example;f"),
                       QStringLiteral("it's"),
                       QStringLiteral("x y"),
                       QStringLiteral("例子.中国"),
                       QStringLiteral("[::1]:8080"),
                       QStringLiteral("<local>")}
        << QStringList{QStringLiteral("a.example"), QStringLiteral("例子.中国"), QStringLiteral("[::1]:8080"),
                       QStringLiteral("<local>")} +
               allLocal;
}

void SystemProxyBypassTest::keepsLoopbackAndLocalNetworks()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    // QCOMPARE on whole lists, so any change in order fails.
    QCOMPARE(bypassWithLocalNetworks(entries), expected);
}

void SystemProxyBypassTest::asCidr_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("wildcard addresses") << QStringList{QStringLiteral("10.*"), QStringLiteral("172.16.*"),
                                                       QStringLiteral("192.168.1.*")}
                                        << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("172.16.0.0/16"),
                                                       QStringLiteral("192.168.1.0/24")};
    // Left unchanged: a star inside an octet ("172.2*"), an octet above 255 ("300.*"), an entry
    // already in CIDR form and a lone "*".
    QTest::newRow("others stay") << QStringList{QStringLiteral("*.example.com"), QStringLiteral("172.2*"),
                                                QStringLiteral("300.*"), QStringLiteral("fe80::/10"),
                                                QStringLiteral("*")}
                                 << QStringList{QStringLiteral("*.example.com"), QStringLiteral("172.2*"),
                                                QStringLiteral("300.*"), QStringLiteral("fe80::/10"),
                                                QStringLiteral("*")};
    QTest::newRow("duplicates after translation go")
        << QStringList{QStringLiteral("10.*"), QStringLiteral("10.0.0.0/8")}
        << QStringList{QStringLiteral("10.0.0.0/8")};
}

void SystemProxyBypassTest::asCidr()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    QCOMPARE(bypassAsCidr(entries), expected);
}

void SystemProxyBypassTest::asWildcards_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");
    // A /12 fixes 8 bits plus 4 of the second octet, leaving 16 values, 16 through 31. "172.20.*"
    // lies among them and adds nothing.
    QStringList private172;
    for (int octet = 16; octet <= 31; ++octet)
        private172 << QStringLiteral("172.%1.*").arg(octet);
    QTest::newRow("whole octets") << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.1.0/24")}
                                  << QStringList{QStringLiteral("10.*"), QStringLiteral("192.168.1.*")};
    QTest::newRow("a partial octet spans its values")
        << QStringList{QStringLiteral("172.16.0.0/12"), QStringLiteral("172.20.*")} << private172;
    // /30 leaves 2 bits of the last octet, giving the four addresses .4 to .7. /32 gives the lone
    // address with no star.
    QTest::newRow("last octet and single address")
        << QStringList{QStringLiteral("192.168.1.4/30"), QStringLiteral("10.1.2.3/32")}
        << QStringList{QStringLiteral("192.168.1.4"), QStringLiteral("192.168.1.5"), QStringLiteral("192.168.1.6"),
                       QStringLiteral("192.168.1.7"), QStringLiteral("10.1.2.3")};
    // The IPv6 range is dropped, the bare "::1" is bracketed and then merges with "[::1]", and
    // "<local>" is moved to the end.
    QTest::newRow("IPv6 ranges go, IPv6 addresses in brackets, <local> last")
        << QStringList{QStringLiteral("<local>"), QStringLiteral("fe80::/10"), QStringLiteral("*.example.com"),
                       QStringLiteral("::1"), QStringLiteral("[::1]")}
        << QStringList{QStringLiteral("*.example.com"), QStringLiteral("[::1]"), QStringLiteral("<local>")};
}

void SystemProxyBypassTest::asWildcards()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    QCOMPARE(bypassAsWildcards(entries), expected);
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_system_proxy_bypass, SystemProxyBypassTest)
#include "tst_system_proxy_bypass.moc"
