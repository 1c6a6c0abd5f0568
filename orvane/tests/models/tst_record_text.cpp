// Text form, equality, hash and copy-with-changes of records.

#include "example_records.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

#include <QTest>

// Checks the record types' text form, value equality, hashing and copyWith, which returns a
// changed copy. The two data-driven pairs work the usual QTest way: each _data slot declares
// columns and adds named rows, and its partner runs once per row, fetching the columns with QFETCH
// and comparing them. textForm_data builds each text inside the row, so the slot under test only
// compares strings. The other slots each build a few records and compare them directly, and no
// state is shared between slots.
class RecordTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textForm_data();
    void textForm();
    void realText_data();
    void realText();
    void equalityAndHashFollowEveryFieldDeeply();
    void setsCompareAndHashByMembers();
    void copyWithChangesKeepsTheOriginal();
};

void RecordTextTest::textForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Default-constructed CorePatch: every field is expected in declaration order, the nested
    // TunSection inline in its own Name(field: value) form, enumerations as Type.value, an unset
    // optional as null and an empty map as {}.
    QTest::newRow("defaults, nested record, list, empty map, null")
        << CorePatch{}.toString()
        << "CorePatch(mixedPort: 7890, mode: Mode.rule, findProcessMode: FindProcessMode.always, "
           "externalController: ExternalControllerStatus.close, globalUa: null, "
           "tun: TunSection(enable: false, device: Orvane, stack: TunStack.mixed, dnsHijack: [any:53]), hosts: {})";
    // Hosts are given b.lan first yet expected a.lan first, so map text follows key order, not
    // insertion order; the comma inside globalUa is printed bare, so this text cannot be split
    // back on commas.
    QTest::newRow("map entries in key order, text unquoted")
        << CorePatch{.globalUa = "agent, with comma", .hosts = {{"b.lan", "10.0.0.2"}, {"a.lan", "10.0.0.1"}}}
               .toString()
        << "CorePatch(mixedPort: 7890, mode: Mode.rule, findProcessMode: FindProcessMode.always, "
           "externalController: ExternalControllerStatus.close, globalUa: agent, with comma, "
           "tun: TunSection(enable: false, device: Orvane, stack: TunStack.mixed, dnsHijack: [any:53]), "
           "hosts: {a.lan: 10.0.0.1, b.lan: 10.0.0.2})";
    // Modifiers inserted as shift, alt, control are expected as alt, control, shift, so set text
    // has a fixed order that does not depend on insertion.
    QTest::newRow("set in declaration order of its enumeration")
        << Binding{HotAction::tun, 4, {KeyboardModifier::shift, KeyboardModifier::alt, KeyboardModifier::control}}
               .toString()
        << "Binding(action: HotAction.tun, key: 4, modifiers: {KeyboardModifier.alt, KeyboardModifier.control, "
           "KeyboardModifier.shift})";
    // currentProfileId is 2^53 + 1, which no double holds exactly, and the expected text keeps its
    // final 3, so integers are printed without passing through floating point. scale 1 prints as
    // 1.0, the UTC time ends in Z with three-digit milliseconds, 90 minutes plus 5 microseconds
    // prints as 1:30:00.000005, and the seven-character password prints as six asterisks, so the
    // mask does not show the length.
    QTest::newRow("list of records, real, date-time, duration, masked secret")
        << Settings{.currentProfileId = 9007199254740993,
                    .bindings = {Binding{}, Binding{.action = HotAction::view, .modifiers = {KeyboardModifier::fn}}},
                    .widgets = {},
                    .scale = 1,
                    .lastUpdate = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::UTC),
                    .interval = std::chrono::minutes(90) + std::chrono::microseconds(5),
                    .password = "hunter2"}
               .toString()
        << "Settings(currentProfileId: 9007199254740993, bindings: [Binding(action: HotAction.start, key: null, "
           "modifiers: {}), Binding(action: HotAction.view, key: null, modifiers: {KeyboardModifier.fn})], "
           "widgets: [], scale: 1.0, lastUpdate: 2024-03-05 07:08:09.010Z, interval: 1:30:00.000005, "
           "password: ******)";
    // JSON object keys print in parse order (b before a), unlike a QMap, strings inside the JSON
    // print unquoted, and the unset id and defaulted logLevel still appear.
    QTest::newRow("any JSON value, numeric enumeration")
        << Reply{.method = "getProxies",
                 .data = Json::parse(R"({"b": [1, 2.5, "x", null, true], "a": {"k": -3}})"),
                 .code = ResultType::error}
               .toString()
        << "Reply(method: getProxies, data: {b: [1, 2.5, x, null, true], a: {k: -3}}, id: null, "
           "code: ResultType.error, logLevel: LogLevel.info)";
    // A templated record prints only its bare name Pair, without its type arguments.
    QTest::newRow("generic record") << (Pair<qint64, QList<Mode>>{3, {Mode::rule}}).toString()
                                    << "Pair(a: 3, b: [Mode.rule])";
    // An engaged optional holding an empty string prints as empty text, unlike the null printed
    // for a disengaged one.
    QTest::newRow("empty text") << rec::toText(std::optional<QString>(QString())) << "";
    QTest::newRow("list of lists") << rec::toText(QList<QList<qint64>>{{1, 2}, {}}) << "[[1, 2], []]";
    QTest::newRow("map to list") << rec::toText(QMap<QString, QList<Mode>>{{"k", {Mode::global}}})
                                 << "{k: [Mode.global]}";
    QTest::newRow("set of texts") << rec::toText(QSet<QString>{"b", "a", "c"}) << "{a, b, c}";
    // -1500000 is expected as one and a half seconds, so Duration counts microseconds; the sign is
    // written once in front and hours are not zero-padded.
    QTest::newRow("negative duration") << rec::toText(rec::Duration(-1500000)) << "-0:00:01.500000";
    // A date-time not in UTC gets no Z suffix but still shows three-digit milliseconds.
    QTest::newRow("local date-time") << rec::toText(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)))
                                     << "2024-01-02 03:04:05.000";
}

void RecordTextTest::textForm()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void RecordTextTest::realText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << 1.0 << "1.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    // -0.0 compares equal to 0.0 as a double, but its text keeps the sign, so comparing strings
    // tells the two apart.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("shortest digits") << 0.1 << "0.1";
    // 0.1 + 0.2 is not exactly 0.3 in binary, so the shortest digits that identify the sum need
    // all seventeen significant digits, while 0.1 alone needs one.
    QTest::newRow("sum not exact") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("negative") << -7890.25 << "-7890.25";
    // 1e20 still prints in full with .0 while 1e21 switches to exponent form, so the upper switch
    // lies between them.
    QTest::newRow("large whole") << 1e20 << "100000000000000000000.0";
    QTest::newRow("exponent") << 1e21 << "1e+21";
    QTest::newRow("exponent with digits") << 1.25e22 << "1.25e+22";
    // At the small end 0.000001 stays positional and 1.5e-7 switches to exponent form, with no
    // zero padding in the exponent.
    QTest::newRow("small") << 0.000001 << "0.000001";
    QTest::newRow("tiny") << 1.5e-7 << "1.5e-7";
    // Non-finite values print as the words Infinity and NaN.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "NaN";
}

void RecordTextTest::realText()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(rec::toText(value), expected);
}

void RecordTextTest::equalityAndHashFollowEveryFieldDeeply()
{
    const CorePatch base{.hosts = {{"a", "1"}}};
    const CorePatch same{.hosts = {{"a", "1"}}};
    QCOMPARE(base, same);
    QCOMPARE(qHash(base), qHash(same));

    // Appending to the list inside the nested tun section must change both equality and hash, so
    // both reach into nested records and their lists.
    const CorePatch deeper = base.copyWith([](CorePatch &p) { p.tun.dnsHijack.append("tcp://any:53"); });
    QVERIFY(base != deeper);
    QVERIFY(qHash(base) != qHash(deeper));

    // Same key with a new value: map values take part, not only the key set.
    const CorePatch otherMap = base.copyWith([](CorePatch &p) { p.hosts["a"] = "2"; });
    QVERIFY(base != otherMap);
    QVERIFY(qHash(base) != qHash(otherMap));

    const CorePatch onlyMode = base.copyWith([](CorePatch &p) { p.mode = Mode::global; });
    QVERIFY(base != onlyMode);

    // Two JSON values parsed separately from the same text compare and hash equal; turning the
    // nested null into 0 makes them unequal.
    const Reply reply{.method = "m", .data = Json::parse(R"({"a": [1, {"b": null}]})")};
    QCOMPARE(reply, (Reply{.method = "m", .data = Json::parse(R"({"a": [1, {"b": null}]})")}));
    QCOMPARE(qHash(reply), qHash(Reply{.method = "m", .data = Json::parse(R"({"a": [1, {"b": null}]})")}));
    QVERIFY(reply != (Reply{.method = "m", .data = Json::parse(R"({"a": [1, {"b": 0}]})")}));

    const Pair<QString, std::optional<qint64>> pair{"a", std::nullopt};
    QCOMPARE(pair, (Pair<QString, std::optional<qint64>>{"a", std::nullopt}));
    // A disengaged optional and an engaged 0 must differ in equality and in hash.
    QVERIFY(pair != (Pair<QString, std::optional<qint64>>{"a", 0}));
    QVERIFY(qHash(pair) != qHash(Pair<QString, std::optional<qint64>>{"a", 0}));

    // usable as a key
    QSet<TunSection> sections{TunSection{}, TunSection{}, TunSection{.enable = true}};
    // Two default TunSections collapse into one entry, so records work as QSet keys through qHash
    // and operator==.
    QCOMPARE(sections.size(), 2);
}

void RecordTextTest::setsCompareAndHashByMembers()
{
    QSet<KeyboardModifier> forward;
    QSet<KeyboardModifier> backward;
    // enumValues lists the KeyboardModifier values; forward gets them first to last and backward
    // last to first, so the two sets hold the same members built in opposite orders.
    const QList<KeyboardModifier> all = enumValues<KeyboardModifier>();
    for (qsizetype i = 0; i < all.size(); ++i) {
        forward.insert(all[i]);
        backward.insert(all[all.size() - 1 - i]);
    }
    const Binding a{.modifiers = forward};
    const Binding b{.modifiers = backward};
    QCOMPARE(a, b);
    // Seed 7 checks that the hash still ignores insertion order when a non-zero seed is passed.
    QCOMPARE(qHash(a, 7), qHash(b, 7));
    QCOMPARE(a.toString(), b.toString());
    // The JSON dump must match byte for byte too, so set serialisation does not depend on
    // insertion order.
    QCOMPARE(a.toJson().dump(), b.toJson().dump());
}

void RecordTextTest::copyWithChangesKeepsTheOriginal()
{
    const CorePatch original{.globalUa = "ua"};
    const CorePatch changed = original.copyWith([](CorePatch &p) {
        p.globalUa = std::nullopt; // an explicit null clears a nullable field
        p.tun.enable = true;       // nested change
        p.tun.stack = TunStack::system;
    });
    // The original keeps its value, so copyWith applies the lambda to a copy and leaves the
    // original untouched.
    QCOMPARE(original.globalUa, std::optional<QString>("ua"));
    QVERIFY(!original.tun.enable);
    QCOMPARE(changed.globalUa, std::nullopt);
    // Comparing with a TunSection that sets only enable and stack shows every other nested field
    // kept its default from the original.
    QCOMPARE(changed.tun, (TunSection{.enable = true, .stack = TunStack::system}));
    QCOMPARE(changed.mixedPort, original.mixedPort);

    // plain C++ copy and assignment is the same operation
    CorePatch copy = original;
    copy.mode = Mode::direct;
    // A copy edited in place equals copyWith with the same edit.
    QCOMPARE(copy, original.copyWith([](CorePatch &p) { p.mode = Mode::direct; }));
}

ORVANE_QTEST_APPLESS_MAIN(tst_record_text, RecordTextTest)
#include "tst_record_text.moc"
