/*
 * Tests the helpers reached through utils() and NetworkInterfaceExt. These cover id and UUID
 * formats and uniqueness, random text, copy labels, Content-Disposition file names, the header
 * parameter parser, locale strings, and the choice of a local IP address. Each data-driven slot
 * pairs with a _data function that fills a table of rows, so adding a case means adding a row.
 * Interface choice is tested on hand-built interface lists through pickLocalIpAddress.
 * getLocalIpAddress is only checked for a plausible result on the running machine.
 */
#include "common/header_value.h"
#include "common/network_interface_ext.h"
#include "common/utils.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace NetworkInterfaceExt;

using OptionalText = std::optional<QString>;
using OptionalLocale = std::optional<LocaleParts>;

class UtilsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idIsMicrosecondsAndEightLetters();
    void idsAreUniqueInATightLoop();
    void uuidV4HasVersionAndVariant();
    void randomStringLengthAndCharacters();
    void overwriteLabel_data();
    void overwriteLabel();
    void fileNameForDisposition_data();
    void fileNameForDisposition();
    void headerValueParameters();
    void localeForString_data();
    void localeForString();
    void wifiByName_data();
    void wifiByName();
    void localIpAddressChoice_data();
    void localIpAddressChoice();
    void localIpAddressOfThisMachine();
    void logFileName();
};

void UtilsTest::idIsMicrosecondsAndEightLetters()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString id = utils().id();
    // An id is a run of decimal digits followed by exactly eight lower-case letters.
    const auto match = QRegularExpression(QStringLiteral("^(\\d+)([a-z]{8})$")).match(id);
    QVERIFY2(match.hasMatch(), qPrintable(id));
    const qint64 micros = match.captured(1).toLongLong();
    // The digits are microseconds, so dividing by 1000 gives milliseconds for comparison with the
    // clock read just before. The check allows one second earlier and one minute later, e.g.
    // before 1000 passes for micros from 0 up to 61000999.
    QVERIFY(micros / 1000 >= before - 1000 && micros / 1000 <= before + 60000);
}

void UtilsTest::idsAreUniqueInATightLoop()
{
    QSet<QString> ids;
    constexpr int count = 100000;
    // Many of these 100000 calls fall within the same microsecond, so the set reaches count only
    // if ids still differ then.
    for (int i = 0; i < count; ++i) {
        ids.insert(utils().id());
    }
    QCOMPARE(ids.size(), count);
}

void UtilsTest::uuidV4HasVersionAndVariant()
{
    // The 4 fixes the version nibble, and [89ab] requires the variant bits 10 of an RFC 4122 UUID.
    const QRegularExpression format(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString uuid = utils().uuidV4();
        QVERIFY2(format.match(uuid).hasMatch(), qPrintable(uuid));
        seen.insert(uuid);
    }
    // All 1000 generated values must be distinct.
    QCOMPARE(seen.size(), 1000);
}

void UtilsTest::randomStringLengthAndCharacters()
{
    bool sawIdeograph = false;
    bool sawAlphanumeric = false;
    for (int i = 0; i < 200; ++i) {
        const QString text = utils().generateRandomString();
        // Each string must hold between 20 and 200 UTF-16 units.
        QVERIFY(text.size() >= 20 && text.size() <= 200);
        for (const QChar c : text) {
            // Only ideographs from U+4E00 to U+9FA5 and ASCII letters or digits are accepted; any
            // other character fails the row.
            const bool ideograph = c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
            const bool alphanumeric = c.unicode() < 128 && c.isLetterOrNumber();
            QVERIFY(ideograph || alphanumeric);
            sawIdeograph |= ideograph;
            sawAlphanumeric |= alphanumeric;
        }
    }
    // Across all 200 strings, both kinds of character must appear at least once.
    QVERIFY(sawIdeograph && sawAlphanumeric);
}

void UtilsTest::overwriteLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    // Per the expected outputs, a trailing "(n)" is incremented; otherwise "(1)" is appended.
    QTest::newRow("no number") << "a"
                               << "a(1)";
    QTest::newRow("empty") << ""
                           << "(1)";
    QTest::newRow("one") << "(1)"
                         << "(2)";
    QTest::newRow("nine") << "profile(9)"
                          << "profile(10)";
    QTest::newRow("ninety-nine") << "(99)"
                                 << "(100)";
    QTest::newRow("many digits") << "x(123)"
                                 << "x(124)";
    // This expected result needs an increment wider than 64 bits.
    QTest::newRow("beyond 64 bits") << "x(99999999999999999999)"
                                    << "x(100000000000000000000)";
    // Leading zeros are not kept: 007 becomes 8.
    QTest::newRow("leading zeros") << "x(007)"
                                   << "x(8)";
    // A number followed by more text is not treated as the counter.
    QTest::newRow("number not at the end") << "x(1) copy"
                                           << "x(1) copy(1)";
    QTest::newRow("not a number") << "x(a)"
                                  << "x(a)(1)";
    // The space before the parenthesis is kept as it is.
    QTest::newRow("space kept") << "x (2)"
                                << "x (3)";
}

void UtilsTest::overwriteLabel()
{
    QFETCH(QString, label);
    QFETCH(QString, expected);
    QCOMPARE(utils().getOverwriteLabel(label), expected);
}

void UtilsTest::fileNameForDisposition_data()
{
    QTest::addColumn<OptionalText>("header");
    QTest::addColumn<OptionalText>("expected");
    QTest::newRow("none") << OptionalText() << OptionalText();
    // When both forms are valid, filename* wins over filename.
    QTest::newRow("extended name wins") << OptionalText(QStringLiteral(
                                               "attachment; filename=\"plain.yaml\"; "
                                               "filename*=UTF-8''%E4%B8%AD%E6%96%87%20%E9%85%8D%E7%BD%AE.yaml"))
                                        << OptionalText(QStringLiteral("中文 配置.yaml"));
    // Both the parameter name and the charset name match without regard to case.
    QTest::newRow("extended name, name case-insensitive")
        << OptionalText(QStringLiteral("attachment;FILENAME*=utf-8''a%2Bb.yaml"))
        << OptionalText(QStringLiteral("a+b.yaml"));
    QTest::newRow("only filename") << OptionalText(QStringLiteral("attachment; filename=profile.yaml"))
                                   << OptionalText(QStringLiteral("profile.yaml"));
    // Inside quotes, the ';' does not split parameters and backslash-escaped quotes become plain
    // quotes.
    QTest::newRow("quoted filename with separator")
        << OptionalText(QStringLiteral("attachment; filename=\"a;b \\\"c\\\".yaml\"; size=10"))
        << OptionalText(QStringLiteral("a;b \"c\".yaml"));
    // %ZZ is not a valid escape, so the extended form is dropped and the plain filename is used.
    QTest::newRow("broken encoding falls back to filename")
        << OptionalText(QStringLiteral("attachment; filename*=UTF-8''%E4%ZZ; filename=x.yaml"))
        << OptionalText(QStringLiteral("x.yaml"));
    // %FF decodes to a byte that is not valid UTF-8. With no plain filename to fall back on, there
    // is no result.
    QTest::newRow("invalid UTF-8 and nothing else")
        << OptionalText(QStringLiteral("attachment; filename*=UTF-8''%FF")) << OptionalText();
    // A filename* value without the charset''value form is ignored in favour of filename.
    QTest::newRow("extended name without quotes falls back")
        << OptionalText(QStringLiteral("attachment; filename*=abc; filename=y.yaml"))
        << OptionalText(QStringLiteral("y.yaml"));
    QTest::newRow("neither") << OptionalText(QStringLiteral("inline")) << OptionalText();
    // An empty but present header yields no name, the same as an absent one.
    QTest::newRow("empty") << OptionalText(QString()) << OptionalText();
}

void UtilsTest::fileNameForDisposition()
{
    QFETCH(OptionalText, header);
    QFETCH(OptionalText, expected);
    QCOMPARE(utils().getFileNameForDisposition(header), expected);
}

void UtilsTest::headerValueParameters()
{
    // Spaces around names, '=' and values are trimmed, and a repeated name keeps its last value
    // (a=2). A name without '=' is present with no value. A backslash inside quotes escapes the
    // next character. The text "junk" after b's quoted value does not stop the later parameters
    // from being read.
    const HeaderValue value = HeaderValue::parse(u" attachment ; a = 1 ;flag; b=\"x\\\\y\" junk; a=2");
    QCOMPARE(value.value, QStringLiteral("attachment"));
    QCOMPARE(value.parameters.value(QStringLiteral("a")), OptionalText(QStringLiteral("2")));
    QVERIFY(value.parameters.contains(QStringLiteral("flag")));
    QCOMPARE(value.parameters.value(QStringLiteral("flag")), OptionalText());
    QCOMPARE(value.parameters.value(QStringLiteral("b")), OptionalText(QStringLiteral("x\\y")));

    // An unterminated quote takes the rest of the text as the value.
    const HeaderValue unterminated = HeaderValue::parse(u"attachment; filename=\"open");
    QCOMPARE(unterminated.parameters.value(QStringLiteral("filename")), OptionalText(QStringLiteral("open")));
}

void UtilsTest::localeForString_data()
{
    QTest::addColumn<OptionalText>("text");
    QTest::addColumn<OptionalLocale>("expected");
    QTest::newRow("none") << OptionalText() << OptionalLocale();
    QTest::newRow("empty") << OptionalText(QString()) << OptionalLocale();
    // The parts are language, script and country. A two-part string fills country and leaves
    // script empty.
    QTest::newRow("language") << OptionalText(QStringLiteral("en")) << OptionalLocale(LocaleParts{"en", {}, {}});
    QTest::newRow("language and country")
        << OptionalText(QStringLiteral("zh_CN")) << OptionalLocale(LocaleParts{"zh", {}, "CN"});
    QTest::newRow("language, script and country")
        << OptionalText(QStringLiteral("zh_Hans_CN")) << OptionalLocale(LocaleParts{"zh", "Hans", "CN"});
    // More than three parts is rejected.
    QTest::newRow("four parts") << OptionalText(QStringLiteral("a_b_c_d")) << OptionalLocale();
}

void UtilsTest::localeForString()
{
    QFETCH(OptionalText, text);
    QFETCH(OptionalLocale, expected);
    const auto locale = utils().getLocaleForString(text);
    QCOMPARE(locale, expected);
    // For Chinese rows, the test also checks that conversion to QLocale keeps the language and
    // territory.
    if (locale && locale->language == u"zh") {
        QCOMPARE(locale->toQLocale().language(), QLocale::Chinese);
        QCOMPARE(locale->toQLocale().territory(), QLocale::China);
    }
}

void UtilsTest::wifiByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wifi");
    // The expectations treat eth0 and en0 as wireless but not eth1 or Ethernet, so these names are
    // judged by exact match rather than by prefix.
    QTest::newRow("Wi-Fi 2") << "Wi-Fi 2" << true;
    QTest::newRow("wlan0") << "wlan0" << true;
    QTest::newRow("WLAN upper case") << "WLAN" << true;
    QTest::newRow("eth0") << "eth0" << true;
    QTest::newRow("en0") << "en0" << true;
    QTest::newRow("Ethernet") << "Ethernet" << false;
    QTest::newRow("eth1") << "eth1" << false;
}

void UtilsTest::wifiByName()
{
    QFETCH(QString, name);
    QFETCH(bool, wifi);
    QCOMPARE(isWifi(NetworkInterfaceInfo{name, {}}), wifi);
}

using Interfaces = QList<NetworkInterfaceInfo>;

void UtilsTest::localIpAddressChoice_data()
{
    const QHostAddress lanV4(QStringLiteral("192.168.1.20"));
    const QHostAddress otherV4(QStringLiteral("10.0.0.5"));
    const QHostAddress globalV6(QStringLiteral("2001:db8::5"));
    QTest::addColumn<Interfaces>("interfaces");
    QTest::addColumn<QString>("expected");
    // The preferences checked are a wireless interface by name first, then any interface with an
    // IPv4 address, and IPv4 before IPv6 within an interface. Interfaces without addresses are
    // skipped, and an IPv6 address is chosen only when nothing else exists.
    QTest::newRow("nothing") << Interfaces{} << QString();
    QTest::newRow("no addresses") << Interfaces{{"Ethernet", {}}} << QString();
    QTest::newRow("wi-fi before ethernet")
        << Interfaces{{"Ethernet", {otherV4}}, {"Wi-Fi 2", {lanV4}}} << QStringLiteral("192.168.1.20");
    QTest::newRow("wlan by name") << Interfaces{{"enp3s0", {otherV4}}, {"wlan0", {lanV4}}}
                                  << QStringLiteral("192.168.1.20");
    QTest::newRow("ipv4 interface before ipv6-only")
        << Interfaces{{"tun0", {globalV6}}, {"enp3s0", {otherV4}}} << QStringLiteral("10.0.0.5");
    QTest::newRow("ipv4 address first within the interface")
        << Interfaces{{"Wi-Fi", {globalV6, lanV4}}} << QStringLiteral("192.168.1.20");
    QTest::newRow("empty wi-fi skipped") << Interfaces{{"Wi-Fi", {}}, {"Ethernet", {otherV4}}}
                                         << QStringLiteral("10.0.0.5");
    QTest::newRow("ipv6 only") << Interfaces{{"Ethernet", {globalV6}}} << QStringLiteral("2001:db8::5");
}

void UtilsTest::localIpAddressChoice()
{
    QFETCH(Interfaces, interfaces);
    QFETCH(QString, expected);
    QCOMPARE(pickLocalIpAddress(interfaces), expected);
}

void UtilsTest::localIpAddressOfThisMachine()
{
    const QString address = utils().getLocalIpAddress();
    if (address.isEmpty()) {
        return; // a machine with only loopback has none
    }
    // Any address returned must parse and be neither loopback nor link-local.
    const QHostAddress parsed(address);
    QVERIFY2(!parsed.isNull(), qPrintable(address));
    QVERIFY(!parsed.isLoopback());
    QVERIFY(!parsed.isLinkLocal());
}

void UtilsTest::logFileName()
{
    const QString name = utils().logFile();
    // The log file name embeds a date in the form yyyy-MM-dd.
    QVERIFY2(QRegularExpression(QStringLiteral("^Orvane_\\d{4}-\\d{2}-\\d{2}\\.log$")).match(name).hasMatch(),
             qPrintable(name));
}

ORVANE_QTEST_GUILESS_MAIN(tst_common_utils, UtilsTest)
#include "tst_utils.moc"
