/*
 * Tests AppLocalizations: load picks a catalogue for a LocaleId and returns the object that
 * appLocalizations() hands out from then on. Locales without a catalogue get the accessors'
 * built-in English. The helpers expand the text, label and count message lists from
 * message_keys.h, so any accessor can be called by its name and all of them can be collected into
 * one map for comparing whole catalogues. The loaded locale carries over between slots, so each
 * slot loads the locale it needs first, except englishBeforeFirstLoad, which depends on running
 * before any load.
 */
#include "l10n/app_localizations.h"
#include "l10n/message_keys.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

// "ja" -> ja without a country; "zh_CN" -> zh, CN; "zh_Hans_CN" -> zh, Hans, CN.
LocaleId localeOf(const QString &text)
{
    // Three parts go to fromSubtags as language, script and country; one part is a bare language;
    // two parts are language and country.
    const QStringList parts = text.split(u'_');
    if (parts.size() == 3)
        return LocaleId::fromSubtags(parts[0], parts[1], parts[2]);
    return parts.size() == 1 ? LocaleId(parts[0]) : LocaleId(parts[0], parts[1]);
}

// The accessor of `key`, given `argument` when it takes one: a label, or a count in digits.
QString accessorText(const QString &key, const QString &argument)
{
    const AppLocalizations &l10n = appLocalizations();
// Each expansion below compares key with one message's name and calls its accessor: text messages
// take no argument, labels take the string, and counts take the digits parsed with toLongLong.
#define ORVANE_TEST_TEXT(name, english)                                                                                \
    if (key == QLatin1String(#name))                                                                                   \
        return l10n.name();
#define ORVANE_TEST_LABEL(name, english)                                                                               \
    if (key == QLatin1String(#name))                                                                                   \
        return l10n.name(argument);
#define ORVANE_TEST_COUNT(name, englishOne, englishOther)                                                              \
    if (key == QLatin1String(#name))                                                                                   \
        return l10n.name(argument.toLongLong());
    ORVANE_L10N_TEXT_MESSAGES(ORVANE_TEST_TEXT)
    ORVANE_L10N_LABEL_MESSAGES(ORVANE_TEST_LABEL)
    ORVANE_L10N_COUNT_MESSAGES(ORVANE_TEST_COUNT)
#undef ORVANE_TEST_TEXT
#undef ORVANE_TEST_LABEL
#undef ORVANE_TEST_COUNT
    qFatal("no accessor %s", qPrintable(key));
}

// Every accessor's text under the current locale, the argument-taking ones with a few arguments each.
QMap<QString, QString> allAccessorTexts()
{
    QMap<QString, QString> texts;
// Plain texts are stored under their bare name, such as "about".
#define ORVANE_TEST_TEXT(name, english) texts.insert(#name, accessorText(#name, {}));
#define ORVANE_TEST_LABEL(name, english)                                                                               \
    for (const QString label : {"Logs", "Value", ""})                                                                  \
        texts.insert(#name "(" + label + ")", accessorText(#name, label));
#define ORVANE_TEST_COUNT(name, englishOne, englishOther)                                                              \
    for (const QString count : {"0", "1", "2", "5", "21", "101"})                                                      \
        texts.insert(#name "(" + count + ")", accessorText(#name, count));
    ORVANE_L10N_TEXT_MESSAGES(ORVANE_TEST_TEXT)
    ORVANE_L10N_LABEL_MESSAGES(ORVANE_TEST_LABEL)
    ORVANE_L10N_COUNT_MESSAGES(ORVANE_TEST_COUNT)
#undef ORVANE_TEST_TEXT
#undef ORVANE_TEST_LABEL
#undef ORVANE_TEST_COUNT
    return texts;
}

} // namespace

class TestAppLocalizations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing has been loaded yet.
    void englishBeforeFirstLoad();

    void loadSetsLocaleName_data();
    void loadSetsLocaleName();
    void englishCatalogueEqualsFallback();
    void noAccessorFallsBackToEnglish_data();
    void noAccessorFallsBackToEnglish();
    void exactTexts_data();
    void exactTexts();
    void russianCounts_data();
    void russianCounts();
    void lookupByName_data();
    void lookupByName();
    void unknownKeyGivesTheKey_data();
    void unknownKeyGivesTheKey();
    void switchingLocale();
};

void TestAppLocalizations::englishBeforeFirstLoad()
{
    // Before any load, localeName reports "en_US" and the accessors give their built-in English.
    QCOMPARE(AppLocalizations::localeName(), QStringLiteral("en_US"));
    const AppLocalizations &l10n = appLocalizations();
    QCOMPARE(l10n.about(), QStringLiteral("About"));
    QCOMPARE(l10n.tip(), QStringLiteral("tip"));
    QCOMPARE(l10n.nullTip(QStringLiteral("Logs")), QStringLiteral("No Logs yet"));
    // Count texts follow the English rule here: 1 takes the singular form and 5 the plural.
    QCOMPARE(l10n.minutesAgo(1), QStringLiteral("1 minute ago"));
    QCOMPARE(l10n.minutesAgo(5), QStringLiteral("5 minutes ago"));
    // With nothing loaded, lookupByName finds no entry and returns its key unchanged; once "en" is
    // loaded the same call gives "Dashboard" (see lookupByName_data).
    QCOMPARE(l10n.lookupByName(QStringLiteral("dashboard")), QStringLiteral("dashboard"));
}

void TestAppLocalizations::loadSetsLocaleName_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("dashboard");

    QTest::newRow("zh CN") << "zh_CN"
                           << "zh_CN"
                           << "首页";
    QTest::newRow("en US") << "en_US"
                           << "en_US"
                           << "Dashboard";
    QTest::newRow("en") << "en"
                        << "en"
                        << "Dashboard";
    // zh_TW keeps its own locale name but shows English; of the Chinese rows only zh_CN gets the
    // Chinese catalogue, and neither bare zh nor zh_Hans_CN falls back to it.
    QTest::newRow("zh TW has no catalogue") << "zh_TW"
                                            << "zh_TW"
                                            << "Dashboard";
    QTest::newRow("zh has no catalogue") << "zh"
                                         << "zh"
                                         << "Dashboard";
    QTest::newRow("zh Hans CN has no catalogue") << "zh_Hans_CN"
                                                 << "zh_Hans_CN"
                                                 << "Dashboard";
    // A bare language with no country, as in "ja", still finds the Japanese catalogue, and ja_JP
    // finds the same one.
    QTest::newRow("ja") << "ja"
                        << "ja"
                        << "ダッシュボード";
    QTest::newRow("ja JP") << "ja_JP"
                           << "ja_JP"
                           << "ダッシュボード";
    QTest::newRow("ru RU") << "ru_RU"
                           << "ru_RU"
                           << "Панель управления";
    // The locale name is normalised so that the country is upper-case: "ru_ru" is reported as
    // "ru_RU".
    QTest::newRow("lower-case country") << "ru_ru"
                                        << "ru_RU"
                                        << "Панель управления";
    QTest::newRow("fr") << "fr"
                        << "fr"
                        << "Dashboard";
}

void TestAppLocalizations::loadSetsLocaleName()
{
    QFETCH(QString, locale);
    QFETCH(QString, localeName);
    QFETCH(QString, dashboard);
    AppLocalizations &loaded = AppLocalizations::load(localeOf(locale));
    // load must return the same object that appLocalizations() gives afterwards; the test compares
    // their addresses.
    QCOMPARE(&loaded, &appLocalizations());
    QCOMPARE(AppLocalizations::localeName(), localeName);
    QCOMPARE(appLocalizations().dashboard(), dashboard);
}

void TestAppLocalizations::englishCatalogueEqualsFallback()
{
    // fr has no catalogue, so the map built after loading it holds the built-in English; loading
    // "en" must give the same map, key for key and argument for argument.
    AppLocalizations::load(LocaleId("fr"));
    const QMap<QString, QString> fallback = allAccessorTexts();
    AppLocalizations::load(LocaleId("en"));
    const QMap<QString, QString> english = allAccessorTexts();
    QCOMPARE(english, fallback);

    // The built-in English texts are the ones the accessors name.
#define ORVANE_TEST_TEXT(name, text) QCOMPARE(english.value(#name), QStringLiteral(text));
    ORVANE_L10N_TEXT_MESSAGES(ORVANE_TEST_TEXT)
#undef ORVANE_TEST_TEXT
}

void TestAppLocalizations::noAccessorFallsBackToEnglish_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("zh_CN") << "zh_CN";
    QTest::newRow("ja") << "ja";
    QTest::newRow("ru") << "ru";
}

// With a catalogue of another language active, no accessor shows its English text, except "TUN", which every
// catalogue spells the same way.
void TestAppLocalizations::noAccessorFallsBackToEnglish()
{
    QFETCH(QString, locale);
    // The English reference map is built under fr, which has no catalogue, before the locale under
    // test is loaded.
    AppLocalizations::load(LocaleId("fr"));
    const QMap<QString, QString> english = allAccessorTexts();
    AppLocalizations::load(localeOf(locale));
    const QMap<QString, QString> texts = allAccessorTexts();
    for (auto text = texts.begin(); text != texts.end(); ++text) {
        if (text.key() == u"tun" || text.key().endsWith(u"()"))
            continue; // "TUN" everywhere; an empty label is checked in exactTexts
        // QVERIFY2 reports the failing key, such as "minutesAgo(21)", so the untranslated entry
        // can be found.
        QVERIFY2(text.value() != english.value(text.key()), qPrintable(text.key()));
    }
    // zh_CN is left out here because its catalogue gives 虚拟网卡 for tun, as exactTexts checks.
    if (locale != u"zh_CN")
        QCOMPARE(texts.value("tun"), QStringLiteral("TUN"));
}

void TestAppLocalizations::exactTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("text");

    // Each row is named from its locale, key and argument, for example "zh_CN minutesAgo(30)", so
    // every row has a distinct name.
    const auto row = [](const char *locale, const char *key, const char *argument, const QString &text) {
        QTest::addRow("%s %s(%s)", locale, key, argument) << locale << key << argument << text;
    };

    // Simplified Chinese, with the home shell's words for the dashboard and profile.
    row("zh_CN", "dashboard", "", "首页");
    row("zh_CN", "profile", "", "我的");
    row("zh_CN", "stop", "", "暂停");
    row("zh_CN", "tip", "", "提示");
    row("zh_CN", "tun", "", "虚拟网卡");
    row("zh_CN", "systemProxyDesc", "", "设置系统代理");
    row("zh_CN", "intranetIP", "", "内网 IP");
    row("zh_CN", "detectionTip", "", "依赖第三方api，仅供参考");
    row("zh_CN", "cacheCorrupt", "", "缓存已损坏，是否清空？");
    row("zh_CN", "resetPageChangesTip", "", "当前页面存在更改，确定重置吗？");
    row("zh_CN", "developerModeEnableTip", "", "开发者模式已启用。");
    row("zh_CN", "vpnEnableDesc", "", "通过VpnService自动路由系统所有流量");
    row("zh_CN", "nullTip", "日志", "暂无日志");
    row("zh_CN", "existsTip", "值", "值当前已存在");
    row("zh_CN", "emptyTip", "值", "值不能为空");
    row("zh_CN", "minutesAgo", "1", "1 分钟前");
    row("zh_CN", "minutesAgo", "30", "30 分钟前");
    row("zh_CN", "hoursAgo", "1", "1 小时前");
    row("zh_CN", "daysAgo", "3", "3 天前");
    row("zh_CN", "monthsAgo", "1", "1 个月前");
    row("zh_CN", "yearsAgo", "12", "12 年前");

    // English: small first letters, full stops and a missing question mark as stored.
    row("en", "tip", "", "tip");
    row("en", "tunDesc", "", "only effective in administrator mode");
    row("en", "developerModeEnableTip", "", "Developer mode is enabled.");
    row("en", "messageTestTip", "", "This is a message.");
    row("en", "notSelectedTip", "", "The current proxy group cannot be selected.");
    row("en", "doYouWantToPass", "", "Do you want to pass");
    row("en", "copyEnvVar", "", "Copying environment variables");
    row("en", "systemProxyDesc", "", "Attach HTTP proxy to VpnService");
    row("en", "nullTip", "Logs", "No Logs yet");
    // An empty label is inserted as it is, which leaves two spaces in the English text.
    row("en", "nullTip", "", "No  yet");
    row("en", "existsTip", "Value", "Current Value already exists");
    row("en", "emptyTip", "Value", "Value cannot be empty");
    row("en", "minutesAgo", "0", "0 minutes ago");
    row("en", "minutesAgo", "1", "1 minute ago");
    row("en", "minutesAgo", "2", "2 minutes ago");
    row("en", "minutesAgo", "21", "21 minutes ago");
    row("en", "minutesAgo", "101", "101 minutes ago");
    row("en", "hoursAgo", "1", "1 hour ago");
    row("en", "daysAgo", "7", "7 days ago");
    row("en", "monthsAgo", "1", "1 month ago");
    row("en", "yearsAgo", "1000", "1000 years ago");
    row("en_US", "yearsAgo", "1", "1 year ago");

    // No catalogue: the accessors' own English, the count forms by the English rule.
    row("fr", "nullTip", "Logs", "No Logs yet");
    row("fr", "hoursAgo", "1", "1 hour ago");
    row("fr", "hoursAgo", "5", "5 hours ago");
    row("zh_TW", "minutesAgo", "1", "1 minute ago");
    row("zh_TW", "minutesAgo", "3", "3 minutes ago");

    // Japanese: ideographic and full-width punctuation, counts directly before the unit.
    row("ja", "about", "", "について");
    row("ja", "tun", "", "TUN");
    row("ja", "detectionTip", "", "サードパーティAPIに依存（参考値）");
    row("ja", "networkException", "", "ネットワーク例外、接続を確認してもう一度お試しください");
    row("ja", "doYouWantToPass", "", "通過させますか？");
    row("ja", "cacheCorrupt", "", "キャッシュが破損しています。クリアしますか？");
    row("ja", "nullTip", "ログ", "まだログはありません");
    // In Japanese the empty label also leaves the text with no label at all.
    row("ja", "nullTip", "", "まだはありません");
    row("ja", "existsTip", "値", "現在の値は既に存在しています");
    row("ja", "emptyTip", "値", "値は空欄にできません");
    row("ja", "minutesAgo", "1", "1分前");
    row("ja", "minutesAgo", "45", "45分前");
    row("ja", "hoursAgo", "2", "2時間前");
    row("ja", "daysAgo", "1", "1日前");
    row("ja", "monthsAgo", "3", "3ヶ月前");
    row("ja", "yearsAgo", "1", "1年前");

    // Russian: as stored, including the label that does not agree with its adjective.
    row("ru", "tip", "", "подсказка");
    row("ru", "tunDesc", "", "действительно только в режиме администратора");
    row("ru", "tun", "", "TUN");
    row("ru", "upload", "", "Загрузка");
    row("ru", "download", "", "Скачивание");
    row("ru", "systemProxyDesc", "", "Прикрепить HTTP-прокси к VpnService");
    row("ru", "notSelectedTip", "", "Текущая группа прокси не может быть выбрана.");
    row("ru", "nullTip", "Логи", "Логи пока отсутствуют");
    row("ru", "emptyTip", "Значение", "Значение не может быть пустым");
    // The expected text keeps the catalogue's mismatched wording exactly, so the test fails if the
    // stored text changes.
    row("ru", "existsTip", "Значение", "Текущий Значение уже существует");
    row("ru", "hoursAgo", "23", "23 часа назад");
    row("ru", "daysAgo", "29", "29 дней назад");
    row("ru", "monthsAgo", "12", "12 месяцев назад");
    row("ru", "daysAgo", "21", "21 день назад");
    row("ru_RU", "hoursAgo", "1", "1 час назад");
}

void TestAppLocalizations::exactTexts()
{
    QFETCH(QString, locale);
    QFETCH(QString, key);
    QFETCH(QString, argument);
    QFETCH(QString, text);
    AppLocalizations::load(localeOf(locale));
    QCOMPARE(accessorText(key, argument), text);
}

void TestAppLocalizations::russianCounts_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("years");

    // The expected texts are the count in digits followed by a suffix, so 22 expects "22 минуты
    // назад" and "22 года назад".
    const auto row = [](qint64 count, const QString &minutes, const QString &years) {
        QTest::addRow("%lld", static_cast<long long>(count))
            << count << QString::number(count) + minutes << QString::number(count) + years;
    };
    const QString minuteMany = QStringLiteral(" минут назад"), yearMany = QStringLiteral(" лет назад");
    const QString minuteOne = QStringLiteral(" минута назад"), yearOne = QStringLiteral(" год назад");
    const QString minuteFew = QStringLiteral(" минуты назад"), yearFew = QStringLiteral(" года назад");
    // Counts ending in 1 (but not 11) take the one form, counts ending in 2–4 (but not 12–14) take
    // the few form, and all others take the many form; 11, 12, 14, 111 and 112 check the teen
    // exceptions, and 21, 22, 101 and 104 check the endings past the teens.
    row(0, minuteMany, yearMany);
    row(1, minuteOne, yearOne);
    row(2, minuteFew, yearFew);
    row(4, minuteFew, yearFew);
    row(5, minuteMany, yearMany);
    row(11, minuteMany, yearMany);
    row(12, minuteMany, yearMany);
    row(14, minuteMany, yearMany);
    row(21, minuteOne, yearOne);
    row(22, minuteFew, yearFew);
    row(25, minuteMany, yearMany);
    row(101, minuteOne, yearOne);
    row(104, minuteFew, yearFew);
    row(111, minuteMany, yearMany);
    row(112, minuteMany, yearMany);
}

void TestAppLocalizations::russianCounts()
{
    QFETCH(qint64, count);
    QFETCH(QString, minutes);
    QFETCH(QString, years);
    AppLocalizations::load(LocaleId("ru"));
    QCOMPARE(appLocalizations().minutesAgo(count), minutes);
    QCOMPARE(appLocalizations().yearsAgo(count), years);
}

void TestAppLocalizations::lookupByName_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    // Each locale's texts are matched to these nine names by index, so every texts list must also
    // hold nine entries in the same order.
    const char *const names[] = {"dashboard", "purchase", "profile", "customerService", "resources",
                                 "logs",      "rule",     "global",  "direct"};
    const struct
    {
        const char *locale;
        QStringList texts; // in the order of `names`
    } locales[] = {
        {"zh_CN", {"首页", "订阅", "我的", "客服", "资源", "日志", "规则", "全局", "直连"}},
        {"en",
         {"Dashboard", "purchase", "Profile", "Customer Service", "Resources", "Logs", "Rule", "Global", "Direct"}},
        {"ja",
         {"ダッシュボード", "purchase", "プロファイル", "カスタマーサポート", "リソース", "ログ", "ルール",
          "グローバル", "ダイレクト"}},
        {"ru",
         {"Панель управления", "purchase", "Профиль", "Служба поддержки", "Ресурсы", "Логи", "Правило", "Глобальный",
          "Прямой"}},
        {"zh_TW",
         {"dashboard", "purchase", "profile", "customerService", "resources", "logs", "rule", "global", "direct"}},
    };
    for (const auto &locale : locales) {
        for (int i = 0; i < int(std::size(names)); ++i)
            QTest::addRow("%s %s", locale.locale, names[i]) << locale.locale << names[i] << locale.texts[i];
    }
}

void TestAppLocalizations::lookupByName()
{
    QFETCH(QString, locale);
    QFETCH(QString, name);
    QFETCH(QString, text);
    AppLocalizations::load(localeOf(locale));
    QCOMPARE(appLocalizations().lookupByName(name), text);
}

void TestAppLocalizations::unknownKeyGivesTheKey_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("key");
    // fr is included so that locales without a catalogue are covered too, and the empty key must
    // also come back as the empty string.
    for (const char *locale : {"zh_CN", "en", "ja", "ru", "fr"}) {
        for (const char *key : {"noSuchKey", "Dashboard", "nullTip", "minutesAgo", ""})
            QTest::addRow("%s '%s'", locale, key) << locale << key;
    }
}

// Unknown keys, keys that differ in case, and keys whose text needs an argument all come back as the key.
void TestAppLocalizations::unknownKeyGivesTheKey()
{
    QFETCH(QString, locale);
    QFETCH(QString, key);
    AppLocalizations::load(localeOf(locale));
    QCOMPARE(appLocalizations().lookupByName(key), key);
}

void TestAppLocalizations::switchingLocale()
{
    AppLocalizations::load(LocaleId("zh", "CN"));
    QCOMPARE(appLocalizations().start(), QStringLiteral("启动"));
    // Loading zh_TW after zh_CN leaves no Chinese text behind: accessors fall back to English and
    // lookupByName falls back to the key.
    AppLocalizations::load(LocaleId("zh", "TW"));
    QCOMPARE(appLocalizations().start(), QStringLiteral("Start"));
    QCOMPARE(appLocalizations().lookupByName(QStringLiteral("purchase")), QStringLiteral("purchase"));
    // Russian and then zh_CN again show that each load replaces the previous catalogue, in either
    // direction.
    AppLocalizations::load(LocaleId("ru"));
    QCOMPARE(appLocalizations().start(), QStringLiteral("Старт"));
    AppLocalizations::load(LocaleId("zh", "CN"));
    QCOMPARE(appLocalizations().start(), QStringLiteral("启动"));
    // The two zh_CN texts are concatenated as they are, with no separator between them.
    QCOMPARE(appLocalizations().add() + appLocalizations().profile(), QStringLiteral("添加我的"));
}

ORVANE_QTEST_APPLESS_MAIN(tst_l10n_app_localizations, TestAppLocalizations)
#include "tst_app_localizations.moc"
