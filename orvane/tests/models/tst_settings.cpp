// The settings document: defaults, round trips, per-section fallbacks, strict reading and the WebDAV secret.

#include "models/config.h"
#include "support/record_json_helpers.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

#include <QTest>

namespace {
// Tests the settings document Config: the defaults it takes from null or empty input, the exact
// keys and order it writes, round trips through a Json value and through text, and reading.
// Reading is lenient for the theme and the dashboard card list, which fall back to defaults when
// bad, and strict everywhere else, where it throws RecordReadError. configReadError turns that
// throw into its message, and returns "<no error>" when reading succeeds, so a read that should
// have failed still shows up in the comparison. It also checks the fallback window size and that
// the WebDAV password is masked in printed text. The fixtures defaultCards and davTarget are
// shared by several tests.
QString configReadError(const QByteArray &json)
{
    try {
        Config::realFromJson(parse(json));
    } catch (const RecordReadError &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

// The three cards that the card readers fall back to.
const QList<DashboardWidget> defaultCards{DashboardWidget::accelerationMode, DashboardWidget::networkDetection,
                                          DashboardWidget::trafficUsage};

// No fileName is given, so the written form shows the default, backup.zip.
DAVProps davTarget()
{
    return DAVProps{.uri = "https://dav.example.test/remote", .user = "alice", .password = "s3cr3t-pa55"};
}
} // namespace

// Each private slot is one test case; data-driven slots take their rows from the _data function of
// the same name.
class SettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsOfTheWholeDocument();
    void writesElevenKeysAndEveryPartInDeclarationOrder();
    void roundTrip_data();
    void roundTrip();
    void reading_data();
    void reading();
    void readFailures_data();
    void readFailures();
    void sectionReadersStandAlone();
    void windowSize_data();
    void windowSize();
    void davPasswordMaskedInTextAndHandedToTheStore();
};

void SettingsTest::defaultsOfTheWholeDocument()
{
    // A null document is accepted and gives the defaults, just like an empty object or a
    // default-built Config.
    const Config fromNull = Config::realFromJson(Json(nullptr));
    QCOMPARE(fromNull, Config::realFromJson(Json::object()));
    QCOMPARE(fromNull, Config{});
    QCOMPARE(fromNull.themeProps, defaultThemeProps());
    QCOMPARE(fromNull.themeProps.primaryColor, std::optional<qint64>(0xFF5B41E1));
    QCOMPARE(fromNull.themeProps.themeMode, ThemeMode::light);
    QCOMPARE(fromNull.themeProps.schemeVariant, SchemeVariant::content);
    QCOMPARE(fromNull.currentProfileId, std::nullopt);
    QCOMPARE(fromNull.davProps, std::nullopt);
    // A width and height of 0 mean the window was never sized; windowSize maps that to the
    // fallback size.
    QCOMPARE(fromNull.windowProps, (WindowProps{.width = 0, .height = 0}));
    QCOMPARE(fromNull.patchKelvoConfig, KelvoConfig{});
    // The default locale is zh_CN.
    QCOMPARE(fromNull.appSettingProps.locale, std::optional<QString>("zh_CN"));
    QCOMPARE(fromNull.appSettingProps.dashboardWidgets, defaultCards);
    // There are seventeen bypass entries in total; only the last twelve, from index 5 on, are
    // pinned here.
    QCOMPARE(fromNull.networkProps.bypassDomain.size(), 17);
    QCOMPARE(fromNull.networkProps.bypassDomain.mid(5),
             QList<QString>({"localhost", "*.local", "127.*", "10.*", "172.16.*", "172.17.*", "172.18.*", "172.19.*",
                             "172.2*", "172.30.*", "172.31.*", "192.168.*"}));
    // one shared default theme for the process
    QCOMPARE(&defaultThemeProps(), &defaultThemeProps());
}

void SettingsTest::writesElevenKeysAndEveryPartInDeclarationOrder()
{
    // A default Config is written so that the keys and their order can be checked.
    const Json json = Config{}.toJson();
    // Exactly eleven top-level keys, in the order the members are declared.
    QCOMPARE(keysOf(json), QStringList({"currentProfileId", "overrideDns", "hotKeyActions", "appSettingProps",
                                        "davProps", "networkProps", "vpnProps", "themeProps", "proxiesStyleProps",
                                        "windowProps", "patchKelvoConfig"}));
    // Unset optional parts are written as null and are not left out.
    QCOMPARE(json["currentProfileId"].dump(), "null");
    QCOMPARE(json["davProps"].dump(), "null");
    // No hot keys are written as an empty array.
    QCOMPARE(json["hotKeyActions"].dump(), "[]");
    QCOMPARE(keysOf(json["appSettingProps"]),
             QStringList(
                 {"locale",          "dashboardWidgets", "onlyStatisticsProxy", "autoLaunch",      "silentLaunch",
                  "autoRun",         "openLogs",         "closeConnections",    "testUrl",         "isAnimateToPage",
                  "autoCheckUpdate", "showLabel",        "disclaimerAccepted",  "crashlyticsTip",  "crashlytics",
                  "minimizeOnExit",  "hidden",           "developerMode",       "restoreStrategy", "showTrayTitle"}));
    QCOMPARE(json["appSettingProps"]["dashboardWidgets"].dump(),
             R"(["accelerationMode","networkDetection","trafficUsage"])");
    QCOMPARE(json["appSettingProps"]["restoreStrategy"].dump(), "\"compatible\"");
    QCOMPARE(json["themeProps"].dump(),
             R"({"primaryColor":4284170721,"primaryColors":[4284177392,4286535385,4284170721,4293848313,)"
             R"(4286141768,4278430196,4290496972,4289450903,4284896144],"themeMode":"light",)"
             R"("schemeVariant":"content","pureBlack":false,"textScale":{"enable":false,"scale":1.0}})");
    // Width and height are reals, so 0 is written as 0.0, and the unset top and left are written
    // as null.
    QCOMPARE(json["windowProps"].dump(), R"({"width":0.0,"height":0.0,"top":null,"left":null})");
    QCOMPARE(json["proxiesStyleProps"].dump(),
             R"({"type":"tab","sortType":"none","layout":"standard","iconStyle":"standard","cardType":"min"})");
    QCOMPARE(keysOf(json["networkProps"]),
             QStringList({"systemProxy", "bypassDomain", "routeMode", "autoSetSystemDns", "appendSystemDns"}));
    QCOMPARE(json["vpnProps"].dump(),
             R"({"enable":true,"systemProxy":true,"ipv6":false,"allowBypass":true,"dnsHijacking":false,)"
             R"("accessControlProps":{"enable":false,"mode":"rejectSelected","acceptList":[],"rejectList":[],)"
             R"("sort":"none","isFilterSystemApp":true,"isFilterNonInternetApp":true}})");
    // The patch section matches a default KelvoConfig written on its own.
    QCOMPARE(json["patchKelvoConfig"].dump(), KelvoConfig{}.toJson().dump());
    // Modifiers are given as shift then alt, but they are written sorted as alt then shift, and a
    // binding without a key writes key as null.
    const HotKeyAction binding{.action = HotAction::proxy,
                               .modifiers = {KeyboardModifier::shift, KeyboardModifier::alt}};
    QCOMPARE(binding.toJson().dump(), R"({"action":"proxy","key":null,"modifiers":["alt","shift"]})");
}

void SettingsTest::roundTrip_data()
{
    QTest::addColumn<Config>("config");
    QTest::newRow("defaults") << Config{};
    // Every section is changed from its default. The duplicate memoryInfo card checks that the
    // card list keeps repeats, and the WebDAV target has no password.
    QTest::newRow("every part changed") << Config{
        .currentProfileId = 9007199254740993, // 2^53 + 1: not a double
        .overrideDns = true,
        .hotKeyActions = {HotKeyAction{.action = HotAction::tun,
                                       .key = 0x00070004,
                                       .modifiers = {KeyboardModifier::control, KeyboardModifier::meta}},
                          HotKeyAction{.action = HotAction::view}},
        .appSettingProps = {.locale = "en_US",
                            .dashboardWidgets = {DashboardWidget::memoryInfo, DashboardWidget::memoryInfo},
                            .autoLaunch = false,
                            .testUrl = "http://127.0.0.1:9/204",
                            .developerMode = true,
                            .restoreStrategy = RestoreStrategy::override},
        .davProps = DAVProps{.uri = "https://dav.example.test", .user = "bob", .fileName = "b.zip"},
        .networkProps = {.systemProxy = false, .bypassDomain = {"b", "a"}, .routeMode = RouteMode::bypassPrivate},
        .vpnProps = {.ipv6 = true,
                     .accessControlProps = {.mode = AccessControlMode::acceptSelected,
                                            .acceptList = {"x"},
                                            .sort = AccessSortType::time}},
        .themeProps = {.primaryColor = std::nullopt,
                       .primaryColors = {1, 0xFFFFFFFF},
                       .themeMode = ThemeMode::system,
                       .schemeVariant = SchemeVariant::fruitSalad,
                       .pureBlack = true,
                       .textScale = {.enable = true, .scale = 1.25}},
        .proxiesStyleProps = {.type = ProxiesType::list,
                              .sortType = ProxiesSortType::delay,
                              .cardType = ProxyCardType::expand},
        .windowProps = {.width = 900.5, .height = 600, .top = 10, .left = -3.5},
        .patchKelvoConfig = KelvoConfig{}.copyWith([](KelvoConfig &patch) {
            // copyWith applies the edits to a copy of the default patch, so only these two values
            // differ.
            patch.mixedPort = 7899;
            patch.tun.enable = true;
        })};
}

void SettingsTest::roundTrip()
{
    QFETCH(Config, config);
    // The value is written once and read back in two ways.
    const Json written = config.toJson();
    // The direct Json route checks that fromJson reverses toJson.
    QCOMPARE(Config::fromJson(written), config);
    // The text route checks that dump keeps the exact large id and reals such as 900.5 and -3.5.
    QCOMPARE(Config::realFromJson(parse(QByteArray::fromStdString(written.dump()))), config);
}

void SettingsTest::reading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Config>("expected");

    // A theme object without primaryColor leaves it unset (ThemeProps{}), unlike an absent theme,
    // which takes the default theme with its colour.
    QTest::newRow("empty theme object: null seed, other defaults")
        << QByteArray(R"({"themeProps":{}})") << Config{.themeProps = ThemeProps{}};
    // The theme is read as one unit: one bad field throws away the whole section, including the
    // valid pureBlack.
    QTest::newRow("unknown theme mode: whole default theme")
        << QByteArray(R"({"themeProps":{"themeMode":"sepia","pureBlack":true}})") << Config{};
    // A textScale that is not an object is such a bad field.
    QTest::newRow("text scale as a number: whole default theme")
        << QByteArray(R"({"themeProps":{"textScale":2,"pureBlack":true}})") << Config{};
    // So is a palette entry that is not a number.
    QTest::newRow("palette entry not a number: whole default theme")
        << QByteArray(R"({"themeProps":{"primaryColors":[1,"red"]}})") << Config{};
    // Known cards are kept in the order given.
    QTest::newRow("known cards kept in order")
        << QByteArray(R"({"appSettingProps":{"dashboardWidgets":["networkSpeed","memoryInfo"]}})")
        << Config{
               .appSettingProps = {.dashboardWidgets = {DashboardWidget::networkSpeed, DashboardWidget::memoryInfo}}};
    // One unknown card replaces the whole list with the three defaults; the known one is not kept.
    QTest::newRow("unknown card: three default cards")
        << QByteArray(R"({"appSettingProps":{"dashboardWidgets":["networkSpeed","clock"]}})") << Config{};
    // A null entry is treated the same as an unknown card.
    QTest::newRow("null card: three default cards")
        << QByteArray(R"({"appSettingProps":{"dashboardWidgets":["networkSpeed",null]}})") << Config{};
    // Missing booleans take their defaults, so only testUrl differs from the default Config.
    QTest::newRow("missing booleans: five true, the rest false, locale zh_CN")
        << QByteArray(R"({"appSettingProps":{"testUrl":"127.0.0.1:9/t"}})")
        << Config{.appSettingProps = {.testUrl = "127.0.0.1:9/t"}};
    // null for any section is the same as leaving that section out.
    QTest::newRow("null parts take their defaults")
        << QByteArray(R"({"currentProfileId":null,"overrideDns":null,"hotKeyActions":null,"appSettingProps":null,)"
                      R"("davProps":null,"networkProps":null,"vpnProps":null,"themeProps":null,)"
                      R"("proxiesStyleProps":null,"windowProps":null,"patchKelvoConfig":null})")
        << Config{};
    // Integer sizes are read into real fields.
    QTest::newRow("integer window size reads as reals") << QByteArray(R"({"windowProps":{"width":900,"height":600}})")
                                                        << Config{.windowProps = {.width = 900, .height = 600}};
    // Modifiers form a set, so a repeated control counts once, and a null key does not drop the
    // binding.
    QTest::newRow("modifier given twice counts once, binding without key kept")
        << QByteArray(R"({"hotKeyActions":[{"action":"start","key":null,"modifiers":["control","control"]}]})")
        << Config{
               .hotKeyActions = {HotKeyAction{.action = HotAction::start, .modifiers = {KeyboardModifier::control}}}};
    // The largest qint64 is read exactly, which a double could not hold.
    QTest::newRow("profile id above 2^53 exact") << QByteArray(R"({"currentProfileId":9223372036854775807})")
                                                 << Config{.currentProfileId = std::numeric_limits<qint64>::max()};
    // A password present in the document is read and kept as it is.
    QTest::newRow("password in the clear is read and kept")
        << QByteArray("{\"davProps\":{\"uri\":\"https://dav.example.test/remote\",\"user\":\"alice\","
                      "\"password\":\"s3cr3t-pa55\"}}")
        << Config{.davProps = davTarget()};
    // A missing password reads as the default empty one and is not an error.
    QTest::newRow("document written without the password reads an empty one")
        << QByteArray(R"({"davProps":{"uri":"u","user":"v","fileName":"f.zip"}})")
        << Config{.davProps = DAVProps{.uri = "u", .user = "v", .fileName = "f.zip"}};
}

void SettingsTest::reading()
{
    QFETCH(QByteArray, json);
    QFETCH(Config, expected);
    // Rows are parsed from text, so reading starts from the raw document.
    QCOMPARE(Config::realFromJson(parse(json)), expected);
}

void SettingsTest::readFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");

    // Outside the theme and the card list, a wrong kind is an error; the theme section only falls
    // back when it is an object.
    QTest::newRow("theme as a text") << QByteArray(R"({"themeProps":"dark"})")
                                     << R"(Expected an object but found string: "dark")";
    // The card list falls back only for bad entries; a value that is not an array is an error.
    QTest::newRow("cards as a single text") << QByteArray(R"({"appSettingProps":{"dashboardWidgets":"networkSpeed"}})")
                                            << R"(Expected an array but found string: "networkSpeed")";
    // cardType has no fallback, unlike the dashboard cards.
    QTest::newRow("unknown card type, no fallback") << QByteArray(R"({"proxiesStyleProps":{"cardType":"huge"}})")
                                                    << "`huge` is not one of the supported values: expand, shrink, min";
    // Unknown enum values are listed with every supported value in declaration order.
    QTest::newRow("unknown modifier") << QByteArray(R"({"hotKeyActions":[{"action":"view","modifiers":["super"]}]})")
                                      << "`super` is not one of the supported values: alt, capsLock, control, fn, "
                                         "meta, shift";
    // A missing enum value gets its own message, still listing the choices.
    QTest::newRow("binding without action") << QByteArray(R"({"hotKeyActions":[{"key":4}]})")
                                            << "A value must be provided. Supported values: start, view, mode, "
                                               "proxy, tun";
    // user is required in a WebDAV target, while a missing password is allowed.
    QTest::newRow("WebDAV target without user")
        << QByteArray(R"({"davProps":{"uri":"u","password":"p"}})") << R"(DAVProps: required key "user" is missing)";
    // Text is never turned into a boolean or a number.
    QTest::newRow("boolean as a text") << QByteArray(R"({"overrideDns":"true"})")
                                       << R"(Expected a boolean but found string: "true")";
    QTest::newRow("profile id as a text")
        << QByteArray(R"({"currentProfileId":"42"})") << R"(Expected a number but found string: "42")";
    QTest::newRow("unknown route mode") << QByteArray(R"({"networkProps":{"routeMode":"all"}})")
                                        << "`all` is not one of the supported values: bypassPrivate, config";
    // Errors in the patch section come from the nested reader without a record-name prefix.
    QTest::newRow("patch TUN section as an array")
        << QByteArray(R"({"patchKelvoConfig":{"tun":[]}})") << "Expected an object but found array: []";
    QTest::newRow("application settings as an array")
        << QByteArray(R"({"appSettingProps":[]})") << "Expected an object but found array: []";
    // A document that is not an object, and not null, fails at the top level.
    QTest::newRow("not an object") << QByteArray("[]") << "Expected an object but found array: []";
}

void SettingsTest::readFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    // "<no error>" here means the row's JSON read without throwing.
    QCOMPARE(configReadError(json), message);
}

void SettingsTest::sectionReadersStandAlone()
{
    // safeFromJson for the application settings only covers null; a wrong type in a field still
    // throws.
    QCOMPARE(AppSettingProps::safeFromJson(Json(nullptr)), AppSettingProps{});
    QVERIFY_THROWS_EXCEPTION(RecordReadError, AppSettingProps::safeFromJson(parse(R"({"autoRun":1})")));

    QCOMPARE(ThemeProps::safeFromJson(Json(nullptr)), defaultThemeProps());
    // The theme reader falls back for null, for a value that is not an object and for a misspelled
    // enum.
    QCOMPARE(ThemeProps::safeFromJson(parse("[1]")), defaultThemeProps());
    // Enum names are case-sensitive: "Content" is not content.
    QCOMPARE(ThemeProps::safeFromJson(parse(R"({"schemeVariant":"Content"})")), defaultThemeProps());
    // A real colour is cut down to its integer part: 4278190080.7 becomes 4278190080, which is
    // 0xFF000000.
    QCOMPARE(ThemeProps::safeFromJson(parse(R"({"schemeVariant":"vibrant","primaryColor":4278190080.7})")),
             (ThemeProps{.primaryColor = 0xFF000000, .schemeVariant = SchemeVariant::vibrant}));

    // The card reader falls back to the defaults for null, though the function name reads "Form"
    // rather than "From".
    QCOMPARE(dashboardWidgetsSafeFormJson(Json(nullptr)), defaultCards);
    // An empty array stays empty and does not take the defaults.
    QCOMPARE(dashboardWidgetsSafeFormJson(parse("[]")), QList<DashboardWidget>());
    // Any entry that is not a card name, the number here, replaces the list with the defaults.
    QCOMPARE(dashboardWidgetsSafeFormJson(parse(R"(["tunButton", 3])")), defaultCards);
    QCOMPARE(dashboardWidgetsSafeFormJson(parse(R"(["tunButton","intranetIp"])")),
             QList<DashboardWidget>({DashboardWidget::tunButton, DashboardWidget::intranetIp}));
}

void SettingsTest::windowSize_data()
{
    QTest::addColumn<WindowProps>("props");
    QTest::addColumn<QSizeF>("size");
    // A width or height that is zero or negative makes the whole size fall back to 1050 x 720.
    QTest::newRow("never resized") << WindowProps{} << QSizeF(1050, 720);
    QTest::newRow("zero width") << WindowProps{.width = 0, .height = 800} << QSizeF(1050, 720);
    QTest::newRow("negative height") << WindowProps{.width = 900, .height = -1} << QSizeF(1050, 720);
    // Only two positive values are used as they are.
    QTest::newRow("stored size") << WindowProps{.width = 900, .height = 600} << QSizeF(900, 600);
}

void SettingsTest::windowSize()
{
    QFETCH(WindowProps, props);
    QFETCH(QSizeF, size);
    QCOMPARE(WindowPropsExt::size(props), size);
}

void SettingsTest::davPasswordMaskedInTextAndHandedToTheStore()
{
    // The same target as in the reading rows, so the written form matches that row plus the
    // default file name.
    const DAVProps dav = davTarget();
    // The document carries the password to the preferences store, which keeps it in the protected store only.
    // (no raw literal here: moc takes the "//" of the address for a comment)
    QCOMPARE(dav.toJson().dump(), "{\"uri\":\"https://dav.example.test/remote\",\"user\":\"alice\","
                                  "\"password\":\"s3cr3t-pa55\",\"fileName\":\"backup.zip\"}");
    // The password survives a round trip through Json.
    QCOMPARE(DAVProps::fromJson(dav.toJson()), dav);

    const Config config{.davProps = dav};
    // Printed text masks the password with six asterisks, whatever its length.
    QCOMPARE(dav.toString(),
             "DAVProps(uri: https://dav.example.test/remote, user: alice, password: ******, fileName: backup.zip)");
    // The password is masked in the nested text of the whole document too.
    QVERIFY(!config.toString().contains("s3cr3t"));
    // The password is part of equality, so a change to it alone makes the records unequal.
    QVERIFY(dav != dav.copyWith([](DAVProps &changed) { changed.password = "other"; }));
}

// The Q_OBJECT class is declared in this source file, so its moc output is included at the end of
// the file.
ORVANE_QTEST_GUILESS_MAIN(tst_settings, SettingsTest)
#include "tst_settings.moc"
