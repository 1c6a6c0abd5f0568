/*
 * Checks the profile model and its helpers with Qt Test. The tests cover how the subscription
 * user-info header becomes four counters, how SubscriptionInfo and Profile convert to and from
 * JSON, the defaults Profile::normal gives, the key a ProfileRuleLink yields, and lookup by id.
 * They also check how ProfilesExt::copyAndAddProfile keeps labels unique and replaces a profile
 * with the same id in place. Each data-driven pair has a _data slot that adds named rows and a
 * slot that fetches one row per run.
 */
#include "models/profile.h"
#include "models/profile_rule_link.h"
#include "models/profiles_ext.h"
#include "models/subscription_info.h"
#include "support/test_registry.h"

#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// Builds a minimal profile with only id, label and a 24-hour update duration set, so that equality
// checks see only the fields a test changes.
Profile profile(qint64 id, const QString &label)
{
    Profile p;
    p.id = id;
    p.label = label;
    p.autoUpdateDuration = 24h;
    return p;
}

// Returns the labels in list order, so one QCOMPARE checks both the text and the position of every
// profile.
QStringList labels(const QList<Profile> &profiles)
{
    QStringList result;
    for (const Profile &p : profiles)
        result.append(p.label);
    return result;
}
} // namespace

class StorageProfileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void subscriptionUserInfoHeader_data();
    void subscriptionUserInfoHeader();
    void subscriptionInfoJson();
    void normalProfile();
    void profileJsonRoundTrip();
    void profileJsonRequiresIdAndDuration();
    void ruleLinkKey_data();
    void ruleLinkKey();
    void getProfile();
    void addingMakesLabelsUnique();
    void replacingKeepsPositionAndOwnLabel();
};

void StorageProfileTest::subscriptionUserInfoHeader_data()
{
    // The column is optional so the "none" row can pass no header at all, which is kept apart from
    // the "empty" row's empty string.
    QTest::addColumn<std::optional<QString>>("header");
    QTest::addColumn<SubscriptionInfo>("expected");
    const auto row = [](const char *name, const char *header, SubscriptionInfo expected) {
        QTest::newRow(name) << std::optional<QString>(QString::fromUtf8(header)) << expected;
    };
    QTest::newRow("none") << std::optional<QString>() << SubscriptionInfo{};
    // The braces give the fields in the order upload, download, total, expire, as this row's
    // values show.
    row("all four", "upload=1024; download=2048; total=4096; expire=8192", {1024, 2048, 4096, 8192});
    row("trailing semicolon", "upload=10; download=20; total=30; expire=40;", {10, 20, 30, 40});
    row("empty", "", {});
    row("no equals sign", "upload; download", {});
    // A value that is not a plain integer is unusable, so it leaves its counter at zero.
    row("not an integer", "total=1.5e9; upload=abc", {});
    // With blanks before the sign the key does not match, so nothing is set.
    row("blanks around the sign", "upload = 5", {});
    // Blanks inside the value and a leading plus are accepted: " 5 " gives 5 and "  +6" gives 6.
    row("blanks inside the value", "upload= 5 ;download=  +6", {5, 6, 0, 0});
    row("later wins", "upload=5; upload=6", {6, 0, 0, 0});
    // A later unusable value does not keep the earlier 5; the counter ends at zero.
    row("later unusable wins", "upload=5; upload=x", {});
    // Signs and a 0x prefix are read, so "0x10" gives 16.
    row("signs and hexadecimal", "upload=-7; download=0x10; total=+3", {-7, 16, 3, 0});
    // Only the text before a second equals sign counts, so "99=100" gives 99.
    row("second equals sign ends the value", "expire=99=100", {0, 0, 0, 99});
    // The first value is one past the largest qint64 and is dropped, leaving total at 0, while the
    // largest value itself is kept for upload.
    row("beyond 64 bits", "total=9223372036854775808; upload=9223372036854775807", {9223372036854775807LL, 0, 0, 0});
    row("keys are case-sensitive", "Upload=1; TOTAL=2", {});
    row("other keys ignored", "foo=1; total=2", {0, 0, 2, 0});
}

void StorageProfileTest::subscriptionUserInfoHeader()
{
    QFETCH(std::optional<QString>, header);
    QFETCH(SubscriptionInfo, expected);
    QCOMPARE(SubscriptionInfo::formHString(header), expected);
}

void StorageProfileTest::subscriptionInfoJson()
{
    // A JSON null and a missing key both read as zero.
    QCOMPARE(SubscriptionInfo::fromJson(Json::parse(R"({"upload": 1, "total": null})")),
             (SubscriptionInfo{1, 0, 0, 0}));
    const Json expected = Json::parse(R"({"upload":1,"download":2,"total":3,"expire":4})");
    QVERIFY((SubscriptionInfo{1, 2, 3, 4}.toJson() == expected));
}

void StorageProfileTest::normalProfile()
{
    const Profile first = Profile::normal(QStringLiteral("https://sub.example/a"));
    const Profile second = Profile::normal(QString(), QStringLiteral("Brand"));
    // Ids are positive and grow from one call to the next.
    QVERIFY(first.id > 0 && second.id > first.id);
    QCOMPARE(first.url, QStringLiteral("https://sub.example/a"));
    QCOMPARE(first.label, QString());
    QCOMPARE(second.label, QStringLiteral("Brand"));
    QCOMPARE(first.autoUpdateDuration, rec::Duration(86400s));
    QVERIFY(first.autoUpdate);
    QCOMPARE(first.overwriteType, OverwriteType::standard);
    QVERIFY(!first.lastUpdateDate && !first.subscriptionInfo && !first.scriptId && !first.order &&
            !first.currentGroupName && first.selectedMap.isEmpty() && first.unfoldSet.isEmpty());
}

void StorageProfileTest::profileJsonRoundTrip()
{
    Profile p = profile(42, QStringLiteral("Home"));
    p.url = QStringLiteral("https://sub.example/a?token=x");
    p.lastUpdateDate = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 400));
    p.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    p.selectedMap = {{QStringLiteral("GLOBAL"), QStringLiteral("HK 01")}};
    p.unfoldSet = {QStringLiteral("GLOBAL")};
    p.overwriteType = OverwriteType::script;
    p.scriptId = 7;
    p.order = 2;
    const Json json = p.toJson();
    QVERIFY((json["id"] == Json(42)));
    // The duration is stored in microseconds: 24 h is 86400 s × 1,000,000 = 86400000000.
    QVERIFY((json["autoUpdateDuration"] == Json(86400000000LL)));
    QVERIFY((json["unfoldSet"] == Json::array({"GLOBAL"})));
    QVERIFY((json["overwriteType"] == Json("script")));
    // An unset optional field is written as JSON null, not left out.
    QVERIFY(json["currentGroupName"].is_null());
    QCOMPARE(Profile::fromJson(json), p);

    // Older JSON with only id and duration still reads; 3600000000 µs is one hour, the label stays
    // empty and autoUpdate defaults to true.
    const Profile legacy = Profile::fromJson(Json::parse(R"({"id": 5, "autoUpdateDuration": 3600000000})"));
    QCOMPARE(legacy.label, QString());
    QVERIFY(legacy.autoUpdate);
    QCOMPARE(legacy.autoUpdateDuration, rec::Duration(1h));
}

void StorageProfileTest::profileJsonRequiresIdAndDuration()
{
    // A missing id or a missing duration makes reading throw RecordReadError.
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Profile::fromJson(Json::parse(R"({"autoUpdateDuration": 1})")));
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Profile::fromJson(Json::parse(R"({"id": 1})")));
}

void StorageProfileTest::ruleLinkKey_data()
{
    QTest::addColumn<ProfileRuleLink>("link");
    QTest::addColumn<QString>("key");
    // Without a profile id the key is the rule id alone; with one it is profile id, rule id and
    // scene joined by underscores.
    QTest::newRow("all profiles") << ProfileRuleLink{std::nullopt, 7, std::nullopt, std::nullopt}
                                  << QStringLiteral("7");
    QTest::newRow("added") << ProfileRuleLink{42, 7, RuleScene::added, std::nullopt} << QStringLiteral("42_7_added");
    QTest::newRow("disabled") << ProfileRuleLink{42, 7, RuleScene::disabled, std::nullopt}
                              << QStringLiteral("42_7_disabled");
}

void StorageProfileTest::ruleLinkKey()
{
    QFETCH(ProfileRuleLink, link);
    QFETCH(QString, key);
    QCOMPARE(ProfileRuleLinkExt::key(link), key);
}

void StorageProfileTest::getProfile()
{
    const QList<Profile> list{profile(1, QStringLiteral("a")), profile(2, QStringLiteral("b"))};
    QCOMPARE(ProfilesExt::getProfile(list, 2)->label, QStringLiteral("b"));
    // An unknown id and an absent id both give an empty result.
    QVERIFY(!ProfilesExt::getProfile(list, 3));
    QVERIFY(!ProfilesExt::getProfile(list, std::nullopt));
}

void StorageProfileTest::addingMakesLabelsUnique()
{
    QList<Profile> list;
    // Each call's returned list is fed back in, so the second and third "Home" become "Home(1)"
    // and "Home(2)".
    for (qint64 id : {1, 2, 3})
        list = ProfilesExt::copyAndAddProfile(list, profile(id, QStringLiteral("Home"))).profiles;
    QCOMPARE(labels(list), (QStringList{"Home", "Home(1)", "Home(2)"}));

    // The label is trimmed to "Home(1)", which is taken, so it gets the next free number after the
    // base name: "Home(3)".
    const ProfilesPut put = ProfilesExt::copyAndAddProfile(list, profile(4, QStringLiteral(" Home(1) ")));
    QCOMPARE(put.profile.label, QStringLiteral("Home(3)"));
    QCOMPARE(put.profiles.size(), 4);

    // A blank label stands for the id: it stays blank unless another profile is labelled with that id.
    QCOMPARE(ProfilesExt::copyAndAddProfile(list, profile(5, QStringLiteral("  "))).profile.label,
             QStringLiteral("  "));
    // Profile 6's label "7" equals the next profile's id, so that profile's blank label collides
    // and becomes "7(1)".
    list.append(profile(6, QStringLiteral("7")));
    QCOMPARE(ProfilesExt::copyAndAddProfile(list, profile(7, QString())).profile.label, QStringLiteral("7(1)"));
}

void StorageProfileTest::replacingKeepsPositionAndOwnLabel()
{
    const QList<Profile> list{profile(1, QStringLiteral("A")), profile(2, QStringLiteral("B")),
                              profile(3, QStringLiteral("C"))};
    // Profile 2 is passed again, so it replaces the entry at index 1 instead of being appended.
    const ProfilesPut put = ProfilesExt::copyAndAddProfile(
        list, profile(2, QStringLiteral("B")).copyWith([](Profile &p) { p.url = QStringLiteral("https://new"); }));
    QCOMPARE(labels(put.profiles), (QStringList{"A", "B", "C"}));
    QCOMPARE(put.profiles.at(1).url, QStringLiteral("https://new"));
    // A profile's own old label does not block it, but taking another profile's label still gets a
    // suffix.
    QCOMPARE(ProfilesExt::copyAndAddProfile(list, profile(2, QStringLiteral("C"))).profile.label,
             QStringLiteral("C(1)"));
    // The input list is left unchanged; only the returned copy carries the new URL.
    QCOMPARE(list.at(1).url, QString());
}

ORVANE_QTEST_GUILESS_MAIN(tst_storage_profile, StorageProfileTest)
#include "tst_storage_profile.moc"
