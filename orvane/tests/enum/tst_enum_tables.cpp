/*
 * Checks the enum tables through the generic helpers of enum_ext.h and the per-type extensions.
 * enumText always gives "Type.value" built from the declared names, and enumName gives the
 * declared name. enumWire gives the text or number used on the wire, which can differ from the
 * name. enumFromWire and enumFromName parse back and give nullopt when nothing matches. Each
 * *_data slot fills a table, and QTest then runs its partner slot once per row.
 */
#include "enum/enum_ext.h"
#include "enum/not_implemented_error.h"
#include "support/test_registry.h"

#include <QTest>

class EnumTablesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textFormNamesTypeAndValue_data();
    void textFormNamesTypeAndValue();
    void wireTextsDifferFromNamesWhereTheTableSaysSo_data();
    void wireTextsDifferFromNamesWhereTheTableSaysSo();
    void externalControllerStatusReadsItsAddress();
    void resultTypeWireIsNumeric();
    void dashboardWidgetsCarryTheirCardAndPlatforms();
    void ruleActionHasAllWireTextsInOrder();
    void hasParams_data();
    void hasParams();
    void groupTypeValueListAndComputedSelection();
    void parseProfileTypeIsCaseSensitive_data();
    void parseProfileTypeIsCaseSensitive();
    void logLevelColors();
    void errorMessagesListTheWireValues();
    void valuesAndIndexesFollowDeclarationOrder();
};

void EnumTablesTest::textFormNamesTypeAndValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The text form ignores wire texts: DnsMode::fakeIp gives "DnsMode.fakeIp", although its wire
    // text is "fake-ip".
    QTest::newRow("log level") << enumText(LogLevel::warning) << "LogLevel.warning";
    QTest::newRow("wire differs") << enumText(DnsMode::fakeIp) << "DnsMode.fakeIp";
    QTest::newRow("empty wire") << enumText(ExternalControllerStatus::close) << "ExternalControllerStatus.close";
    QTest::newRow("numeric wire") << enumText(ResultType::error) << "ResultType.error";
    QTest::newRow("rule action") << enumText(RuleAction::SRC_IP_CIDR) << "RuleAction.SRC_IP_CIDR";
    QTest::newRow("unstored") << enumText(PageLabel::customerService) << "PageLabel.customerService";
    QTest::newRow("capitalised") << enumText(GroupType::LoadBalance) << "GroupType.LoadBalance";
}

void EnumTablesTest::textFormNamesTypeAndValue()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void EnumTablesTest::wireTextsDifferFromNamesWhereTheTableSaysSo_data()
{
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fake-ip") << enumWire(DnsMode::fakeIp) << "fake-ip";
    QTest::newRow("redir-host") << enumWire(DnsMode::redirHost) << "redir-host";
    QTest::newRow("normal") << enumWire(DnsMode::normal) << "normal";
    // ExternalControllerStatus carries no name on the wire: close maps to the empty string and
    // open to the controller address.
    QTest::newRow("close") << enumWire(ExternalControllerStatus::close) << "";
    QTest::newRow("open") << enumWire(ExternalControllerStatus::open) << "127.0.0.1:9090";
    QTest::newRow("mode") << enumWire(Mode::global) << "global";
    QTest::newRow("group type") << enumWire(GroupType::URLTest) << "URLTest";
}

void EnumTablesTest::wireTextsDifferFromNamesWhereTheTableSaysSo()
{
    QFETCH(QString, wire);
    QFETCH(QString, expected);
    QCOMPARE(wire, expected);
}

void EnumTablesTest::externalControllerStatusReadsItsAddress()
{
    QCOMPARE(enumFromWire<ExternalControllerStatus>(u"127.0.0.1:9090"), ExternalControllerStatus::open);
    QCOMPARE(enumFromWire<ExternalControllerStatus>(u""), ExternalControllerStatus::close);
    // The value name "close" is not a wire text, so parsing it fails; only the empty string maps
    // back to close.
    QCOMPARE(enumFromWire<ExternalControllerStatus>(u"close"), std::nullopt);
}

void EnumTablesTest::resultTypeWireIsNumeric()
{
    // ResultType's wire form is an integer: success is 0 and error is -1, and any other number,
    // such as 1, parses to nullopt.
    QCOMPARE(enumWire(ResultType::success), 0);
    QCOMPARE(enumWire(ResultType::error), -1);
    QCOMPARE(enumFromWire<ResultType>(0), ResultType::success);
    QCOMPARE(enumFromWire<ResultType>(-1), ResultType::error);
    QCOMPARE(enumFromWire<ResultType>(1), std::nullopt);
    // The supported-values text joins the wire values in declaration order with ", ", so success
    // comes before error.
    QCOMPARE(enumSupportedValues<ResultType>(), "0, -1");
}

void EnumTablesTest::ruleActionHasAllWireTextsInOrder()
{
    // Collects the wire text of each action in declaration order; the expected list has 33
    // entries, which matches MATCH having index 32 in valuesAndIndexesFollowDeclarationOrder.
    QStringList wires;
    for (RuleAction action : enumValues<RuleAction>())
        wires.append(enumWire(action));
    const QStringList expected = {"DOMAIN",
                                  "DOMAIN-SUFFIX",
                                  "DOMAIN-KEYWORD",
                                  "DOMAIN-REGEX",
                                  "GEOSITE",
                                  "IP-CIDR",
                                  "IP-CIDR6",
                                  "IP-SUFFIX",
                                  "IP-ASN",
                                  "GEOIP",
                                  "SRC-GEOIP",
                                  "SRC-IP-ASN",
                                  "SRC-IP-CIDR",
                                  "SRC-IP-SUFFIX",
                                  "DST-PORT",
                                  "SRC-PORT",
                                  "IN-PORT",
                                  "IN-TYPE",
                                  "IN-USER",
                                  "IN-NAME",
                                  "PROCESS-PATH",
                                  "PROCESS-PATH-REGEX",
                                  "PROCESS-NAME",
                                  "PROCESS-NAME-REGEX",
                                  "UID",
                                  "NETWORK",
                                  "DSCP",
                                  "RULE-SET",
                                  "AND",
                                  "OR",
                                  "NOT",
                                  "SUB-RULE",
                                  "MATCH"};
    QCOMPARE(wires, expected);
    // Each wire text is the declared name with underscores turned into hyphens, for example
    // SRC_IP_CIDR becomes "SRC-IP-CIDR".
    for (RuleAction action : enumValues<RuleAction>())
        QCOMPARE(enumName(action).replace('_', '-'), enumWire(action));
    // Wire parsing is case-sensitive: "domain" does not match "DOMAIN".
    QCOMPARE(enumFromWire<RuleAction>(u"domain"), std::nullopt);
}

void EnumTablesTest::hasParams_data()
{
    QTest::addColumn<RuleAction>("action");
    QTest::addColumn<bool>("expected");
    for (RuleAction action : enumValues<RuleAction>()) {
        // Exactly these seven actions are expected to take params; every other action gets a row
        // expecting false, so a new enum value automatically gets a row here.
        const bool takesParams = action == RuleAction::GEOIP || action == RuleAction::IP_ASN ||
                                 action == RuleAction::SRC_IP_ASN || action == RuleAction::IP_CIDR ||
                                 action == RuleAction::IP_CIDR6 || action == RuleAction::IP_SUFFIX ||
                                 action == RuleAction::RULE_SET;
        // Rows are named by wire text, which differs for each action, so a failing row points at
        // one action.
        QTest::newRow(qPrintable(enumWire(action))) << action << takesParams;
    }
}

void EnumTablesTest::hasParams()
{
    QFETCH(RuleAction, action);
    QFETCH(bool, expected);
    QCOMPARE(RuleActionExt::hasParams(action), expected);
}

void EnumTablesTest::groupTypeValueListAndComputedSelection()
{
    // The value list holds the wire texts in declaration order, Selector first and Relay last.
    QCOMPARE(GroupTypeExtension::valueList(), QStringList({"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"}));
    // Of the five group types, only URLTest and Fallback count as computed-selected; each type is
    // checked.
    QVERIFY(GroupTypeExtension::isComputedSelected(GroupType::URLTest));
    QVERIFY(GroupTypeExtension::isComputedSelected(GroupType::Fallback));
    QVERIFY(!GroupTypeExtension::isComputedSelected(GroupType::Selector));
    QVERIFY(!GroupTypeExtension::isComputedSelected(GroupType::LoadBalance));
    QVERIFY(!GroupTypeExtension::isComputedSelected(GroupType::Relay));
}

void EnumTablesTest::parseProfileTypeIsCaseSensitive_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<std::optional<GroupType>>("expected");
    QTest::newRow("select") << "select" << std::optional(GroupType::Selector);
    QTest::newRow("url-test") << "url-test" << std::optional(GroupType::URLTest);
    QTest::newRow("fallback") << "fallback" << std::optional(GroupType::Fallback);
    QTest::newRow("load-balance") << "load-balance" << std::optional(GroupType::LoadBalance);
    QTest::newRow("relay") << "relay" << std::optional(GroupType::Relay);
    // Profile words are lower-case and hyphenated, and they differ from the wire texts;
    // capitalised words, wire texts and the empty string all throw NotImplementedError.
    QTest::newRow("capitalised") << "Select" << std::optional<GroupType>();
    QTest::newRow("wire text") << "URLTest" << std::optional<GroupType>();
    QTest::newRow("empty") << "" << std::optional<GroupType>();
}

void EnumTablesTest::parseProfileTypeIsCaseSensitive()
{
    QFETCH(QString, word);
    QFETCH(std::optional<GroupType>, expected);
    if (expected) {
        QCOMPARE(GroupTypeExtension::parseProfileType(word), *expected);
        // profileTypeWord must give back the exact word that was parsed, so the two functions
        // round-trip for every valid type.
        QCOMPARE(GroupTypeExtension::profileTypeWord(*expected), word);
    } else {
        QVERIFY_THROWS_EXCEPTION(NotImplementedError, GroupTypeExtension::parseProfileType(word));
    }
}

void EnumTablesTest::logLevelColors()
{
    // info has no colour (nullopt), while each other level has its own fixed 32-bit value.
    QCOMPARE(LogLevelExt::color(LogLevel::info), std::nullopt);
    QCOMPARE(LogLevelExt::color(LogLevel::debug), 0xFFBDBDBDu);
    QCOMPARE(LogLevelExt::color(LogLevel::warning), 0xFFFF950Du);
    QCOMPARE(LogLevelExt::color(LogLevel::error), 0xFFFF5252u);
    QCOMPARE(LogLevelExt::color(LogLevel::silent), 0xFF616161u);
}

void EnumTablesTest::errorMessagesListTheWireValues()
{
    // Error messages list wire values, not names: DnsMode's list contains "fake-ip", so the name
    // "fakeIp" is reported as unknown.
    QCOMPARE(enumMissingValueMessage<Mode>(), "A value must be provided. Supported values: rule, global, direct");
    QCOMPARE(enumUnknownValueMessage<DnsMode>("fakeIp"),
             "`fakeIp` is not one of the supported values: normal, fake-ip, redir-host, hosts");
    // Close's empty wire text shows up as nothing before the first comma.
    QCOMPARE(enumUnknownValueMessage<ExternalControllerStatus>("x"),
             "`x` is not one of the supported values: , 127.0.0.1:9090");
}

void EnumTablesTest::valuesAndIndexesFollowDeclarationOrder()
{
    QCOMPARE(enumValues<LogLevel>(),
             QList<LogLevel>({LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::silent}));
    // enumIndex is the zero-based position in declaration order, so shift is the sixth
    // KeyboardModifier.
    QCOMPARE(enumIndex(KeyboardModifier::shift), 5);
    QCOMPARE(enumIndex(RuleAction::MATCH), 32);
    QCOMPARE(enumValues<FunctionTag>().size(), 13);
    QCOMPARE(enumValues<DashboardWidget>().size(), 11);
    // Name lookup is case-sensitive: "Disabled" finds nothing.
    QCOMPARE(enumFromName<RuleScene>(u"disabled"), RuleScene::disabled);
    QCOMPARE(enumFromName<RuleScene>(u"Disabled"), std::nullopt);
    // "fakeIp" is a declared name of DnsMode but not its wire text, so the two parsers disagree on
    // it.
    QCOMPARE(enumFromName<DnsMode>(u"fakeIp"), DnsMode::fakeIp);
    QCOMPARE(enumFromWire<DnsMode>(u"fakeIp"), std::nullopt);
    QCOMPARE(enumTypeName<TrafficUnit>(), "TrafficUnit");
    // The test requires currentPlatform to equal SupportPlatform::Windows.
    QCOMPARE(SupportPlatformExt::currentPlatform, SupportPlatform::Windows);
}

// Every dashboard value names its card; only the Android VPN button is not offered here.
void EnumTablesTest::dashboardWidgetsCarryTheirCardAndPlatforms()
{
    QStringList offered;
    for (const DashboardWidget widget : enumValues<DashboardWidget>()) {
        // Every one of the 11 widgets must name a non-empty card.
        QVERIFY(!DashboardWidgetExt::gridItem(widget).card.isEmpty());
        if (DashboardWidgetExt::isOffered(widget))
            offered.append(enumName(widget));
    }
    // Ten of the 11 widgets are offered; the test requires the missing one to be vpnButton.
    QCOMPARE(offered.size(), 10);
    QVERIFY(!offered.contains("vpnButton"));
    QCOMPARE(DashboardWidgetExt::gridItem(DashboardWidget::networkSpeed).card, QStringLiteral("NetworkSpeed"));
    QCOMPARE(DashboardWidgetExt::gridItem(DashboardWidget::networkSpeed).columns, 8);
    QCOMPARE(DashboardWidgetExt::gridItem(DashboardWidget::tunButton).columns, 4);
    // The platforms list is compared in the order Linux, MacOS, Windows, so the order of the list
    // matters too.
    QCOMPARE(DashboardWidgetExt::platforms(DashboardWidget::accelerationMode),
             QList<SupportPlatform>({SupportPlatform::Linux, SupportPlatform::MacOS, SupportPlatform::Windows}));
}

ORVANE_QTEST_APPLESS_MAIN(tst_enum_tables, EnumTablesTest)
#include "tst_enum_tables.moc"
