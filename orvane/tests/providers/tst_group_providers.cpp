// The cells the line list, the line cards and the tray read of the core's groups: by outbound mode, by search
// text, the line really used behind a name, the shown selection, descriptions, delays and the refresh trigger.

#include "models/kelvo_config.h"
#include "providers/app_state_providers.h"
#include "providers/group_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

// Builds a member line with no selection of its own; the type defaults to a plain Http line.
Proxy line(const QString &name, const QString &type = QStringLiteral("Http"))
{
    return Proxy{.name = name, .type = type, .now = std::nullopt};
}

// hidden defaults to false, and passing std::nullopt makes a group without the flag. now is the
// core's current selection and testUrl is the group's own test URL.
Group group(const QString &name, GroupType type, QList<Proxy> members, std::optional<bool> hidden = false,
            std::optional<QString> now = std::nullopt, std::optional<QString> testUrl = std::nullopt)
{
    Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(members);
    g.hidden = hidden;
    g.now = std::move(now);
    g.testUrl = std::move(testUrl);
    return g;
}

// Names in the order the state lists its groups, so comparisons also check that order.
QStringList namesOf(const GroupsState &state)
{
    QStringList names;
    for (const Group &g : state.value)
        names.append(g.name);
    return names;
}

// Changes only the mode, copying the rest of the current config patch.
void setMode(ProviderContainer &container, Mode mode)
{
    container.notifier(patchKelvoConfigProvider).update([mode](const KelvoConfig &patch) {
        return patch.copyWith([mode](KelvoConfig &p) { p.mode = mode; });
    });
}

// Changes only the application's test URL, copying the other settings.
void setTestUrl(ProviderContainer &container, const QString &url)
{
    container.notifier(appSettingProvider).update([url](const AppSettingProps &props) {
        return props.copyWith([url](AppSettingProps &p) { p.testUrl = url; });
    });
}

const QString urlT = QStringLiteral("http://t.test/204");
const QString urlA = QStringLiteral("http://a.test/204");
const QString urlApp = QStringLiteral("http://app.test/204");

// A: Selector choosing B; B: URLTest over X and Y with its own test URL, the core at X; Plain: no selections.
QList<Group> chain(std::optional<QString> bTestUrl = urlT)
{
    // When the selected map is overridden with A→B, the name A resolves through B to X. A's own
    // URL is urlA, and B's URL is urlT unless the caller passes std::nullopt.
    return {group(QStringLiteral("A"), GroupType::Selector,
                  {line(QStringLiteral("B"), QStringLiteral("URLTest")), line(QStringLiteral("X"))}, false,
                  std::nullopt, urlA),
            group(QStringLiteral("B"), GroupType::URLTest, {line(QStringLiteral("X")), line(QStringLiteral("Y"))},
                  false, QStringLiteral("X"), bTestUrl)};
}

} // namespace

class GroupProvidersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In rule mode, only groups whose hidden flag is false are kept, so Hidden and NoFlag drop
    // out, and GLOBAL is excluded. Global mode keeps every group in input order, and direct mode
    // keeps none.
    void groupsByMode_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("rule: flagged not hidden, no GLOBAL") << Mode::rule << QStringList{"Velmora", "Empty"};
        QTest::newRow("global: all") << Mode::global << QStringList{"Velmora", "GLOBAL", "Hidden", "NoFlag", "Empty"};
        QTest::newRow("direct: none") << Mode::direct << QStringList{};
    }

    void groupsByMode()
    {
        QFETCH(Mode, mode);
        QFETCH(QStringList, expected);
        ProviderContainer container;
        setMode(container, mode);
        container.notifier(groupsProvider)
            .setState({group("Velmora", GroupType::Selector, {line("香港 01")}),
                       group("GLOBAL", GroupType::Selector, {line("香港 01")}),
                       group("Hidden", GroupType::Selector, {line("香港 01")}, true),
                       group("NoFlag", GroupType::Selector, {line("香港 01")}, std::nullopt),
                       group("Empty", GroupType::Selector, {})});
        // The list for the current mode still contains Empty, even though it has no members.
        QCOMPARE(namesOf(container.read(currentGroupsStateProvider)), expected);
        // A group without members is never listed, even for the empty query.
        expected.removeAll(QStringLiteral("Empty"));
        QCOMPARE(namesOf(container.read(filterGroupsStateProvider(QString()))), expected);
    }

    // A change to a member's own selection must not notify listeners, while a change to the
    // group's selection must; the result also clears member selections.
    void aMembersSelectionAloneNotifiesNobody()
    {
        ProviderContainer container;
        QList<Group> groups{group("Velmora", GroupType::Selector, {line("a"), line("b")}, false, "a")};
        container.notifier(groupsProvider).setState(groups);
        int heard = 0;
        const Subscription listening =
            container.listen(currentGroupsStateProvider, [&heard](const GroupsState &) { ++heard; });
        groups[0].all[0].now = QStringLiteral("deep");
        container.notifier(groupsProvider).setState(groups);
        QCOMPARE(heard, 0);
        groups[0].now = QStringLiteral("b");
        container.notifier(groupsProvider).setState(groups);
        QCOMPARE(heard, 1);
        // The member's now is cleared in the result, which is why the change to "deep" was
        // invisible to the listener.
        QCOMPARE(container.read(currentGroupsStateProvider).value[0].all[0].now, std::nullopt);
    }

    void searchText()
    {
        ProviderContainer container;
        container.notifier(groupsProvider)
            .setState({group("One", GroupType::Selector, {line("hk-Fast"), line("jp-slow"), line("US fast")}),
                       group("Two", GroupType::Selector, {line("jp-slow")})});
        // Matching ignores case, so "FAST" keeps "hk-Fast" and "US fast". The matching group keeps
        // only its matching members, and Two is dropped because none of its members match.
        const GroupsState found = container.read(filterGroupsStateProvider(QStringLiteral("FAST")));
        QCOMPARE(namesOf(found), QStringList{"One"});
        QStringList members;
        for (const Proxy &member : found.value[0].all)
            members.append(member.name);
        QCOMPARE(members, (QStringList{"hk-Fast", "US fast"}));
        // Not trimmed: a leading blank is part of the text.
        QCOMPARE(namesOf(container.read(filterGroupsStateProvider(QStringLiteral(" fast")))), QStringList{"One"});
        // When no member matches, no group is listed.
        QCOMPARE(namesOf(container.read(filterGroupsStateProvider(QStringLiteral("none")))), QStringList{});
    }

    // Traces run with the selected map A→B. X is no group, so it stays X. A has no core selection,
    // so it takes B from the map, B is at X, and the result carries B's URL urlT, never A's urlA.
    // An idle URLTest group resolves to itself. The cycle P→Q→P stops and yields P.
    void realSelection_data()
    {
        QTest::addColumn<QList<Group>>("groups");
        QTest::addColumn<QString>("key");
        QTest::addColumn<SelectedProxyState>("expected");
        QTest::newRow("plain line") << chain() << "X" << SelectedProxyState{"X", true, std::nullopt};
        QTest::newRow("empty name") << chain() << "" << SelectedProxyState{"", false, std::nullopt};
        QTest::newRow("selector into url-test") << chain() << "A" << SelectedProxyState{"X", true, urlT};
        QTest::newRow("url-test without own url")
            << chain(std::nullopt) << "A" << SelectedProxyState{"X", true, std::nullopt};
        QList<Group> idle{group("B", GroupType::URLTest, {line("X")}, false, QString())};
        QTest::newRow("url-test without now or choice") << idle << "B" << SelectedProxyState{"B", true, std::nullopt};
        QList<Group> cycle{group("P", GroupType::Selector, {line("Q", "Selector")}, false, "Q"),
                           group("Q", GroupType::Selector, {line("P", "Selector")}, false, "P")};
        QTest::newRow("cycle ends") << cycle << "P" << SelectedProxyState{"P", true, std::nullopt};
    }

    void realSelection()
    {
        QFETCH(QList<Group>, groups);
        QFETCH(QString, key);
        QFETCH(SelectedProxyState, expected);
        // Every row uses the same choice of B for A, and only the groups change between rows.
        ProviderContainer container({selectedMapProvider.overrideWithValue({{"A", "B"}})});
        container.notifier(groupsProvider).setState(groups);
        QCOMPARE(container.read(realSelectedProxyStateProvider(key)), expected);
    }

    // For a Selector, the user's choice beats the core's now. For a URLTest group, the core's now
    // wins. For Fallback, the choice is used while the core has none. With neither, the result is
    // an empty name, not std::nullopt.
    void shownSelection_data()
    {
        QTest::addColumn<GroupType>("type");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("expected");
        QTest::newRow("selector: choice wins") << GroupType::Selector << "n"
                                               << "c"
                                               << "c";
        QTest::newRow("selector: core without choice") << GroupType::Selector << "n"
                                                       << ""
                                                       << "n";
        QTest::newRow("url-test: core wins") << GroupType::URLTest << "n"
                                             << "c"
                                             << "n";
        QTest::newRow("fallback: choice while core has none") << GroupType::Fallback << ""
                                                              << "c"
                                                              << "c";
        QTest::newRow("nothing") << GroupType::LoadBalance << ""
                                 << ""
                                 << "";
    }

    void shownSelection()
    {
        QFETCH(GroupType, type);
        QFETCH(QString, now);
        QFETCH(QString, choice);
        QFETCH(QString, expected);
        QMap<QString, QString> selected;
        if (!choice.isEmpty())
            selected.insert(QStringLiteral("G"), choice);
        ProviderContainer container({selectedMapProvider.overrideWithValue(selected)});
        container.notifier(groupsProvider).setState({group("G", type, {line("n"), line("c")}, false, now)});
        // getProxyNameProvider reports only the stored choice, and std::nullopt when the map has
        // no entry for G.
        QCOMPARE(container.read(getProxyNameProvider(QStringLiteral("G"))),
                 choice.isEmpty() ? std::nullopt : std::optional<QString>(choice));
        QCOMPARE(container.read(getSelectedProxyNameProvider(QStringLiteral("G"))), std::optional<QString>(expected));
        // A group name that isn't in the list gives std::nullopt, never an empty name.
        QCOMPARE(container.read(getSelectedProxyNameProvider(QStringLiteral("missing"))), std::nullopt);
    }

    // A group line is described as its type followed by the line it resolves to in parentheses. A
    // goes through B to X, giving "Selector(X)". Lines that aren't group names in the state show
    // only their type.
    void descriptions()
    {
        ProviderContainer container({selectedMapProvider.overrideWithValue({{"A", "B"}})});
        container.notifier(groupsProvider).setState(chain());
        QCOMPARE(container.read(getProxyDescProvider(line("A", "Selector"))), QStringLiteral("Selector(X)"));
        QCOMPARE(container.read(getProxyDescProvider(line("B", "URLTest"))), QStringLiteral("URLTest(X)"));
        QCOMPARE(container.read(getProxyDescProvider(line("X", "Shadowsocks"))), QStringLiteral("Shadowsocks"));
        QCOMPARE(container.read(getProxyDescProvider(line("NotAGroup", "Selector"))), QStringLiteral("Selector"));
        // A group without selection resolves to itself.
        container.notifier(groupsProvider).setState({group("E", GroupType::Selector, {}, false, QString())});
        QCOMPARE(container.read(getProxyDescProvider(line("E", "Selector"))), QStringLiteral("Selector(E)"));
    }

    // The key is trimmed and wins when it isn't blank; otherwise the application's setting is
    // used. When both are blank, the result is empty, so the setting " " comes back trimmed as
    // well.
    void testUrls_data()
    {
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("key trimmed") << std::optional<QString>(" http://k.test ") << urlApp << "http://k.test";
        QTest::newRow("blank key") << std::optional<QString>("   ") << urlApp << urlApp;
        QTest::newRow("no key") << std::optional<QString>() << urlApp << urlApp;
        QTest::newRow("both blank") << std::optional<QString>(" ") << " "
                                    << "";
    }

    void testUrls()
    {
        QFETCH(std::optional<QString>, key);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        ProviderContainer container;
        setTestUrl(container, setting);
        QCOMPARE(container.read(realTestUrlProvider(key)), expected);
    }

    // X has one delay under each of three URLs, so each lookup shows which URL was chosen. A
    // resolves to X inside B, so its delay is read under urlT (30) even though the key gives urlA.
    // Y has no recorded delay, which gives std::nullopt.
    void delays()
    {
        ProviderContainer container({selectedMapProvider.overrideWithValue({{"A", "B"}})});
        setTestUrl(container, urlApp);
        container.notifier(groupsProvider).setState(chain());
        DelayDataSource &delays = container.notifier(delayDataSourceProvider);
        delays.setDelay(Delay{.name = "X", .url = urlApp, .value = 10});
        delays.setDelay(Delay{.name = "X", .url = urlA, .value = 20});
        delays.setDelay(Delay{.name = "X", .url = urlT, .value = 30});
        // A plain line: under the key's URL when not blank, else the application's.
        QCOMPARE(container.read(getDelayProvider(QStringLiteral("X"), std::optional<QString>(urlA))), 20);
        QCOMPARE(container.read(getDelayProvider(QStringLiteral("X"), std::optional<QString>(" "))), 10);
        QCOMPARE(container.read(getDelayProvider(QStringLiteral("X"), std::nullopt)), 10);
        // A group: under the test URL of the group that selected the line.
        QCOMPARE(container.read(getDelayProvider(QStringLiteral("A"), std::optional<QString>(urlA))), 30);
        QCOMPARE(container.read(getDelayProvider(QStringLiteral("Y"), std::nullopt)), std::nullopt);
    }

    void refreshTrigger()
    {
        ProviderContainer container;
        // Each entry is the combined value of the three inputs; only changes to that value are
        // recorded.
        QList<VM3<bool, int, ProxiesSortType>> heard;
        const Subscription listening = container.listen(
            needUpdateGroupsProvider, [&heard](const VM3<bool, int, ProxiesSortType> &value) { heard.append(value); },
            FireImmediately::yes);
        container.notifier(currentPageLabelProvider).setState(PageLabel::proxies);
        container.notifier(currentPageLabelProvider).setState(PageLabel::logs);
        container.notifier(currentPageLabelProvider).setState(PageLabel::profiles);
        container.notifier(sortNumProvider).add();
        container.notifier(proxiesStyleSettingProvider).update([](const ProxiesStyleProps &props) {
            return props.copyWith([](ProxiesStyleProps &p) { p.sortType = ProxiesSortType::delay; });
        });
        // Switching to proxies leaves the first field true, so nothing is recorded. Switching to
        // logs turns it false. Switching to profiles keeps it false and adds nothing. The sort
        // counter then goes to 1, and finally the sort type changes to delay.
        const QList<VM3<bool, int, ProxiesSortType>> expected{{true, 0, ProxiesSortType::none},
                                                              {false, 0, ProxiesSortType::none},
                                                              {false, 1, ProxiesSortType::none},
                                                              {false, 1, ProxiesSortType::delay}};
        QCOMPARE(heard, expected);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_group_providers, GroupProvidersTest)
#include "tst_group_providers.moc"
