/*
 * Exercises the provider container: state, notifier and derived cells that are computed on first
 * read, recomputed once per change along their dependency graph, and heard through listeners that
 * get the previous and next value. The providers at the top form small graphs, among them a
 * diamond, a cell reached at two depths, a branch, a selection, families, a throwing cell and a
 * cycle. The global counts records how often each derived cell ran; init clears it before each
 * test, and tests clear it again once setup is done so that only recomputations caused by the
 * change under test are counted. Other tests cover which writes count as a change, overrides,
 * auto-dispose lifetimes, failures and invalidation.
 */
#include "providers/state_container.h"
#include "support/test_registry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Value of the notifier cell; equalValueNotifiesNobody shows that a fresh Settings with equal
// fields does not notify listeners.
struct Settings
{
    QString locale;
    int port = 0;
    QList<QString> domains;

    // Returns a changed copy and leaves the receiver as it is, so update callbacks taking a const
    // reference can use it.
    Settings withPort(int value) const
    {
        Settings copy = *this;
        copy.port = value;
        return copy;
    }
    bool operator==(const Settings &) const = default;
};

// Counts computations so that tests can tell how often a cell was computed.
struct Counts
{
    int left = 0;
    int right = 0;
    int bottom = 0;
    int port = 0;
    int branch = 0;
};
// Shared by every test; left, right and bottom are bumped inside the diamond providers, port by
// portProvider and branch by branchProvider.
Counts counts;

class Settings_ final : public AutoDisposeNotifierMixin<Settings>
{
protected:
    // Start value of the cell, and the value it returns to after disposal; portProvider reads 7890
    // and the locale test starts from "zh_CN".
    Settings build() override
    {
        return Settings{"zh_CN", 7890, {"localhost"}};
    }
};

const NotifierProvider<Settings_> settingsProvider{"settingsProvider", Lifetime::keepAlive};
const StateProvider<int> numberProvider{"numberProvider", Lifetime::keepAlive, [] { return 1; }};
// The only auto-dispose state cell here, used to see disposal happen and the start value come
// back.
const StateProvider<int> autoNumberProvider{"autoNumberProvider", Lifetime::autoDispose, [] { return 5; }};
const StateProvider<double> widthProvider{"widthProvider", Lifetime::keepAlive, [] { return 0.0; }};
const StateProvider<QList<int>> listProvider{"listProvider", Lifetime::keepAlive, [] { return QList<int>{1, 2}; }};
const StateProvider<bool> switchProvider{"switchProvider", Lifetime::keepAlive, [] { return true; }};

// A diamond: bottom reads left and right, which both read number.
const Provider<int> leftProvider{"leftProvider", Lifetime::autoDispose, [](Ref &ref) {
                                     // With number at 1 the diamond reads left 2, right 10 and
                                     // bottom 2 + 10 = 12.
                                     ++counts.left;
                                     return ref.watch(numberProvider) + 1;
                                 }};
const Provider<int> rightProvider{"rightProvider", Lifetime::autoDispose, [](Ref &ref) {
                                      ++counts.right;
                                      return ref.watch(numberProvider) * 10;
                                  }};
const Provider<int> bottomProvider{"bottomProvider", Lifetime::autoDispose, [](Ref &ref) {
                                       ++counts.bottom;
                                       return ref.watch(leftProvider) + ref.watch(rightProvider);
                                   }};
// Reads the number once more directly, so that it sits both one and two steps below it.
const Provider<int> uneven{"uneven", Lifetime::autoDispose, [](Ref &ref) {
                               // Shares the bottom counter with bottomProvider, which is why a
                               // single change can count 2 here.
                               ++counts.bottom;
                               // With number at 3 this gives (4 + 30) - 3 = 31.
                               return ref.watch(bottomProvider) - ref.watch(numberProvider);
                           }};

const Provider<bool> isEvenProvider{"isEvenProvider", Lifetime::autoDispose,
                                    [](Ref &ref) { return ref.watch(numberProvider) % 2 == 0; }};

const Provider<int> portProvider{"portProvider", Lifetime::autoDispose, [](Ref &ref) {
                                     ++counts.port;
                                     // Watching only the port part means a change to another
                                     // Settings field does not rerun this computation.
                                     return ref.watch(select(settingsProvider, &Settings::port));
                                 }};

const Provider<int> branchProvider{"branchProvider", Lifetime::autoDispose, [](Ref &ref) {
                                       ++counts.branch;
                                       // Dependencies come from the path taken: while switch is
                                       // true autoNumberProvider is watched, and once it flips to
                                       // false only numberProvider is.
                                       return ref.watch(switchProvider) ? ref.watch(autoNumberProvider)
                                                                        : ref.watch(numberProvider);
                                   }};

const Provider<int> throwingProvider{"throwingProvider", Lifetime::autoDispose, [](Ref &ref) {
                                         const int value = ref.watch(numberProvider);
                                         if (value < 0) {
                                             // Used to show that a throw reaches the code that
                                             // made the write while the cell keeps its previous
                                             // value.
                                             throw std::runtime_error("negative");
                                         }
                                         return value;
                                     }};

// Declared ahead so that cycleA can name cycleB; each watches the other, which forms the cycle.
extern const Provider<int> cycleB;
const Provider<int> cycleA{"cycleA", Lifetime::autoDispose, [](Ref &ref) { return ref.watch(cycleB); }};
const Provider<int> cycleB{"cycleB", Lifetime::autoDispose, [](Ref &ref) { return ref.watch(cycleA); }};

enum class Tag
{
    profiles,
    proxies
};

QString toString(Tag tag)
{
    // Gives the key text used in a family member's name, as in busyProvider(proxies).
    return tag == Tag::profiles ? QStringLiteral("profiles") : QStringLiteral("proxies");
}

// A notifier that knows its key.
class Busy final : public AutoDisposeNotifierMixin<bool>
{
public:
    // The family passes each member's key to the constructor, so tag() returns the key it was
    // created for.
    explicit Busy(Tag tag) : m_tag(tag) {}
    Tag tag() const
    {
        return m_tag;
    }

protected:
    bool build() override
    {
        return false;
    }

private:
    Tag m_tag;
};

const NotifierFamily<Busy, Tag> busyProvider{"busyProvider", Lifetime::keepAlive};
const StateFamily<QSet<QString>, QString> selectedProvider{"selectedProvider", Lifetime::autoDispose,
                                                           [](const QString &) { return QSet<QString>(); }};
// One cell per factor; timesProvider(3) reads number times 3, so 3 while number is 1.
const ProviderFamily<int, int> timesProvider{"timesProvider", Lifetime::autoDispose, [](Ref &ref, const int &factor) {
                                                 return ref.watch(numberProvider) * factor;
                                             }};
// A tuple key is written out element by element, giving pairProvider(a, b), and the computation
// joins the parts into "ab".
const ProviderFamily<QString, std::tuple<QString, QString>> pairProvider{
    "pairProvider", Lifetime::autoDispose,
    [](Ref &, const std::tuple<QString, QString> &key) { return std::get<0>(key) + std::get<1>(key); }};

} // namespace

class TestProviderContainer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        counts = {};
    }

    void diamondComputesEachCellOnceAndNotifiesOnce()
    {
        ProviderContainer container;
        QList<std::pair<std::optional<int>, int>> heard;
        Subscription subscription = container.listen(bottomProvider, [&](const std::optional<int> &previous, int next) {
            heard.append({previous, next});
            // Listeners run after the pass: both sides are already up to date.
            QCOMPARE(container.read(leftProvider) + container.read(rightProvider), next);
        });
        QCOMPARE(container.read(bottomProvider), 12);
        counts = {};

        // 2 gives left 3, right 20, bottom 23; each of the three runs once although bottom sits
        // below number by two paths.
        container.notifier(numberProvider).setState(2);

        QCOMPARE(counts.left, 1);
        QCOMPARE(counts.right, 1);
        QCOMPARE(counts.bottom, 1);
        QCOMPARE(heard.size(), 1);
        // The listener hears a single change, from 12 to 23, not one per path.
        QCOMPARE(heard.first().first, std::optional<int>(12));
        QCOMPARE(heard.first().second, 23);
    }

    void cellWatchedAtTwoDepthsComputesOnce()
    {
        ProviderContainer container;
        int heard = 0;
        Subscription subscription = container.listen(uneven, [&](int) { ++heard; });
        counts = {};
        container.notifier(numberProvider).setState(3);
        QCOMPARE(counts.bottom, 2); // bottom once, uneven once
        // Number 3 gives left 4 and right 30, so bottom is 34 and uneven is 34 - 3 = 31.
        QCOMPARE(container.read(uneven), 4 + 30 - 3);
        QCOMPARE(heard, 1);
    }

    void equalValueNotifiesNobody()
    {
        ProviderContainer container;
        int heard = 0;
        Subscription subscription = container.listen(settingsProvider, [&](const Settings &) { ++heard; });
        const Settings same = container.read(settingsProvider);
        // A new Settings with the same fields does not notify.
        container.notifier(settingsProvider).setState(Settings{"zh_CN", 7890, {"localhost"}});
        // Returning the value unchanged from update also does not notify.
        container.notifier(settingsProvider).update([](const Settings &s) { return s; });
        // An empty optional from update means no write at all.
        container.notifier(settingsProvider).update([](const Settings &) { return std::optional<Settings>(); });
        QCOMPARE(heard, 0);
        QCOMPARE(container.read(settingsProvider), same);

        // Only an actual difference, here the port, reaches the listener, once.
        container.notifier(settingsProvider).update([](const Settings &s) { return s.withPort(1); });
        QCOMPARE(heard, 1);
    }

    void derivedCellPassesOnlyRealChanges()
    {
        ProviderContainer container;
        QList<bool> heard;
        Subscription subscription = container.listen(isEvenProvider, [&](bool even) { heard.append(even); });
        // Number goes from 1 to 3, but isEven stays false, so nothing is passed on.
        container.notifier(numberProvider).setState(3); // still odd
        QVERIFY(heard.isEmpty());
        container.notifier(numberProvider).setState(4);
        QCOMPARE(heard, QList<bool>{true});
    }

    void collectionsCompareByIdentity()
    {
        ProviderContainer container;
        int heard = 0;
        Subscription subscription = container.listen(listProvider, [&](const QList<int> &) { ++heard; });
        const QList<int> current = container.read(listProvider);

        container.notifier(listProvider).setState(current); // the same collection
        QCOMPARE(heard, 0);
        container.notifier(listProvider).setState(QList<int>{1, 2}); // a new one with equal elements
        QCOMPARE(heard, 1);
    }

    void notANumberAlwaysCountsAsChange()
    {
        ProviderContainer container;
        int heard = 0;
        Subscription subscription = container.listen(widthProvider, [&](double) { ++heard; });
        // NaN never equals itself, so both writes, even NaN over NaN, are heard.
        container.notifier(widthProvider).setState(std::numeric_limits<double>::quiet_NaN());
        container.notifier(widthProvider).setState(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(heard, 2);
    }

    void selectionRecomputesOnlyWhenThePartChanges()
    {
        ProviderContainer container;
        Subscription subscription = container.listen(portProvider, [](int) {});
        QCOMPARE(container.read(portProvider), 7890);
        counts = {};

        // The settings cell changes, but its port does not, so portProvider is not rerun.
        container.notifier(settingsProvider).update([](Settings s) {
            s.locale = "en";
            return s;
        });
        QCOMPARE(counts.port, 0);

        container.notifier(settingsProvider).update([](const Settings &s) { return s.withPort(7891); });
        QCOMPARE(counts.port, 1);
        QCOMPARE(container.read(portProvider), 7891);
    }

    void listeningToSelectionHearsOnlyThePart()
    {
        ProviderContainer container;
        QList<std::pair<std::optional<QString>, QString>> heard;
        // With FireImmediately the first call has no previous value and gets the current locale;
        // the port-only change in between is not heard.
        Subscription subscription = container.listen(
            select(settingsProvider, &Settings::locale),
            [&](const std::optional<QString> &previous, const QString &next) {
                heard.append({previous, next});
            },
            FireImmediately::yes);
        container.notifier(settingsProvider).update([](const Settings &s) { return s.withPort(1); });
        container.notifier(settingsProvider).update([](Settings s) {
            s.locale = "ru";
            return s;
        });
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard[0].first, std::nullopt);
        QCOMPARE(heard[0].second, QStringLiteral("zh_CN"));
        QCOMPARE(heard[1].first, std::optional<QString>("zh_CN"));
        QCOMPARE(heard[1].second, QStringLiteral("ru"));
        QCOMPARE(container.read(select(settingsProvider, &Settings::locale)), QStringLiteral("ru"));
    }

    void listenerGetsPreviousAndNext_data()
    {
        QTest::addColumn<bool>("fireImmediately");
        QTest::newRow("on change only") << false;
        QTest::newRow("fire immediately") << true;
    }

    void listenerGetsPreviousAndNext()
    {
        QFETCH(bool, fireImmediately);
        ProviderContainer container;
        QList<std::pair<std::optional<int>, int>> heard;
        Subscription subscription = container.listen(
            numberProvider,
            [&](const std::optional<int> &previous, int next) {
                heard.append({previous, next});
            },
            fireImmediately ? FireImmediately::yes : FireImmediately::no);
        container.notifier(numberProvider).setState(8);

        QList<std::pair<std::optional<int>, int>> expected;
        if (fireImmediately) {
            expected.append({std::nullopt, 1});
        }
        expected.append({1, 8});
        QCOMPARE(heard, expected);

        // After close, later writes are not heard and the list stays as it was.
        subscription.close();
        container.notifier(numberProvider).setState(9);
        QCOMPARE(heard, expected);
    }

    void listenersHearNestedWritesInOrder()
    {
        ProviderContainer container;
        QList<int> heard;
        Subscription echo = container.listen(numberProvider, [&](int next) {
            if (next == 2) {
                // This write happens while the listeners for the change to 2 are still running.
                container.notifier(numberProvider).setState(3);
            }
        });
        Subscription record = container.listen(numberProvider, [&](const std::optional<int> &previous, int next) {
            heard.append(*previous);
            heard.append(next);
        });
        container.notifier(numberProvider).setState(2);
        // The recording listener hears 1 to 2 in full before 2 to 3: a write made inside a
        // listener is delivered after the current round of listeners.
        QCOMPARE(heard, (QList<int>{1, 2, 2, 3}));
    }

    void familyGivesOneCellPerKey()
    {
        ProviderContainer container;
        // Members with the same key are equal and hash alike, so they name the same cell; a
        // different key names another one.
        QVERIFY(busyProvider(Tag::proxies) == busyProvider(Tag::proxies));
        QVERIFY(!(busyProvider(Tag::proxies) == busyProvider(Tag::profiles)));
        QCOMPARE(qHash(busyProvider(Tag::proxies)), qHash(busyProvider(Tag::proxies)));

        container.notifier(busyProvider(Tag::proxies)).setState(true);
        QCOMPARE(container.read(busyProvider(Tag::proxies)), true);
        QCOMPARE(container.read(busyProvider(Tag::profiles)), false);
        QVERIFY(container.notifier(busyProvider(Tag::profiles)).tag() == Tag::profiles);

        QCOMPARE(busyProvider.toString(), QStringLiteral("busyProvider"));
        QCOMPARE(busyProvider(Tag::proxies).toString(), QStringLiteral("busyProvider(proxies)"));
        QCOMPARE(timesProvider(3).toString(), QStringLiteral("timesProvider(3)"));
        QCOMPARE(pairProvider("a", "b").toString(), QStringLiteral("pairProvider(a, b)"));
        QCOMPARE(container.read(pairProvider("a", "b")), QStringLiteral("ab"));
        QCOMPARE(container.read(timesProvider(3)), 3);
    }

    void familyMemberIsDisposedWhenUnwatchedAndRecreatedFromItsOverride()
    {
        // A family override is a function of the key, so each member starts from its own key.
        ProviderContainer container(
            {selectedProvider.overrideWith([](const QString &key) { return QSet<QString>{key}; })});
        const auto page = selectedProvider("page");
        {
            Subscription subscription = container.listen(page, [](const QSet<QString> &) {});
            QCOMPARE(container.read(page), QSet<QString>{"page"});
            container.notifier(page).update([](QSet<QString> items) {
                items.insert("b");
                return items;
            });
            QCOMPARE(container.read(page), (QSet<QString>{"page", "b"}));
            // While the subscription lives, disposeUnused leaves the member in place.
            container.disposeUnused();
            QVERIFY(container.exists(page));
        }
        // The subscription ended with its scope, so now the member is removed.
        container.disposeUnused();
        QVERIFY(!container.exists(page));
        // Reading again rebuilds it from the override, and the inserted "b" is gone.
        QCOMPARE(container.read(page), QSet<QString>{"page"});
    }

    void memberOverrideWinsOverFamilyOverride()
    {
        // The family override applies to every member except profiles, whose own override wins.
        ProviderContainer container({busyProvider.overrideWith([](const Tag &) { return true; }),
                                     busyProvider(Tag::profiles).overrideWithValue(false)});
        QCOMPARE(container.read(busyProvider(Tag::proxies)), true);
        QCOMPARE(container.read(busyProvider(Tag::profiles)), false);
    }

    void overridesReplaceTheStartStep()
    {
        // Number starts at 40, so left reads 41; isEven is given false even though 40 is even.
        ProviderContainer container({numberProvider.overrideWithValue(40), isEvenProvider.overrideWithValue(false)});
        QCOMPARE(container.read(numberProvider), 40);
        QCOMPARE(container.read(leftProvider), 41);
        QCOMPARE(container.read(isEvenProvider), false); // held, not computed
        // An overridden state cell can still be written.
        container.notifier(numberProvider).setState(2);
        QCOMPARE(container.read(numberProvider), 2);

        // Overrides belong to the container that got them; a plain one still starts at 1.
        ProviderContainer plain;
        QCOMPARE(plain.read(numberProvider), 1);
    }

    void overridingTwiceIsRefused()
    {
        // Two overrides of one provider in a single container are refused with invalid_argument.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ProviderContainer({numberProvider.overrideWithValue(1),
                                                                           numberProvider.overrideWithValue(2)}));
    }

    void autoDisposedCellRestartsFromItsStartValue()
    {
        ProviderContainer container({autoNumberProvider.overrideWithValue(50)});
        {
            Subscription subscription = container.listen(autoNumberProvider, [](int) {});
            container.notifier(autoNumberProvider).setState(51);
        }
        // Disposal waits for the event loop, so the check is retried until the cell is gone.
        QTRY_VERIFY(!container.exists(autoNumberProvider)); // on the next turn of the event loop
        // A rebuilt cell starts from the overridden 50, not the 51 written before.
        QCOMPARE(container.read(autoNumberProvider), 50);
    }

    void plainReadDoesNotKeepAnAutoDisposedCell()
    {
        ProviderContainer container;
        // A read creates the cell and its dependencies but adds no listener to them.
        QCOMPARE(container.read(bottomProvider), 12);
        QVERIFY(container.exists(bottomProvider));
        container.disposeUnused();
        QVERIFY(!container.exists(bottomProvider));
        // Once bottom is removed nothing watches left, so it goes too; number is keep-alive and
        // stays.
        QVERIFY(!container.exists(leftProvider));  // nothing watches its dependencies any more either
        QVERIFY(container.exists(numberProvider)); // kept alive
    }

    void watchedCellKeepsItsDependenciesAlive()
    {
        ProviderContainer container;
        Subscription subscription = container.listen(bottomProvider, [](int) {});
        // A listener keeps bottom and, through it, the cells bottom watches.
        container.disposeUnused();
        QVERIFY(container.exists(leftProvider));
        QVERIFY(container.exists(rightProvider));
    }

    void dependenciesFollowTheComputation()
    {
        ProviderContainer container;
        Subscription subscription = container.listen(branchProvider, [](int) {});
        QCOMPARE(container.read(branchProvider), 5);
        container.disposeUnused();
        // With switch true, branch reads autoNumber (5), which is kept alive.
        QVERIFY(container.exists(autoNumberProvider));

        container.notifier(switchProvider).setState(false);
        QCOMPARE(container.read(branchProvider), 1);
        container.disposeUnused();
        // After the switch, branch no longer watches autoNumber, so disposeUnused can remove it.
        QVERIFY(!container.exists(autoNumberProvider));

        counts = {};
        container.notifier(numberProvider).setState(7);
        QCOMPARE(container.read(branchProvider), 7);
        // Branch now depends on number, so setting 7 reruns it exactly once.
        QCOMPARE(counts.branch, 1);
    }

    void subscriptionBoundToAnObjectEndsWithIt()
    {
        ProviderContainer container;
        int heard = 0;
        auto *owner = new QObject;
        // Ties the subscription to the object's lifetime instead of to a Subscription value.
        container.listen(autoNumberProvider, [&](int) { ++heard; }).bindTo(owner);
        container.notifier(autoNumberProvider).setState(6);
        QCOMPARE(heard, 1);
        // Deleting the owner ends the subscription, so the auto-dispose cell has no listener and
        // is removed.
        delete owner;
        container.disposeUnused();
        QVERIFY(!container.exists(autoNumberProvider));
    }

    void subscriptionOutlivingItsContainerIsHarmless()
    {
        Subscription subscription;
        {
            ProviderContainer container;
            subscription = container.listen(numberProvider, [](int) {});
        }
        // A subscription whose container is gone reports inactive, and closing it does nothing.
        QVERIFY(!subscription.isActive());
        subscription.close();
    }

    void failedComputationKeepsTheLastValueAndReachesTheWriter()
    {
        ProviderContainer container;
        Subscription subscription = container.listen(throwingProvider, [](int) {});
        // The throw comes out of the setState call that led to the recomputation.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, container.notifier(numberProvider).setState(-1));
        // The write to number still took effect, while throwingProvider keeps its last good value,
        // 1.
        QCOMPARE(container.read(numberProvider), -1);
        QCOMPARE(container.read(throwingProvider), 1);
        container.notifier(numberProvider).setState(4);
        // A later valid write recomputes it as usual.
        QCOMPARE(container.read(throwingProvider), 4);
    }

    void cycleIsRefused()
    {
        ProviderContainer container;
        // Reading either cell of the cycle throws logic_error.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, container.read(cycleA));
        // A failed first read leaves no cell behind.
        QVERIFY(!container.exists(cycleA));
    }

    void invalidateRunsTheStartStepAgain()
    {
        ProviderContainer container;
        int heard = 0;
        Subscription subscription = container.listen(numberProvider, [&](int) { ++heard; });
        container.notifier(numberProvider).setState(9);
        // Invalidating reruns the start step, bringing number back to 1.
        container.invalidate(numberProvider);
        QCOMPARE(container.read(numberProvider), 1);
        // The listener hears both the change to 9 and the change back to 1.
        QCOMPARE(heard, 2);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_provider_container, TestProviderContainer)
#include "tst_provider_container.moc"
