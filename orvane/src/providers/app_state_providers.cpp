/*
 * Implements the update methods of the application-state notifiers and defines every state,
 * notifier and family cell with its lifetime and default. Each update builds a new value and hands
 * it to setState, never changing the stored one in place, so watchers see the change. setDelays
 * and setProvider skip setState when nothing would change. The counters share `raise`, and the
 * bounded lists share `appended`.
 */
#include "providers/app_state_providers.h"

#include "providers/provider_container.h"

#include <algorithm>

namespace {

// Raises a counter by one; yields the value before.
int raise(Notifier<int> &counter)
{
    // As an example, a counter at 4 is set to 5, and 4 is returned.
    const int before = counter.state();
    counter.setState(before + 1);
    return before;
}

template <class T>
FixedList<T> appended(const FixedList<T> &list, const T &item)
{
    // copyWith gives a list apart from the stored one, so the add below leaves the current state
    // as watchers last saw it.
    FixedList<T> next = list.copyWith();
    next.add(item);
    return next;
}

} // namespace

int SortNum::add()
{
    return raise(*this);
}

int CheckIpNum::add()
{
    return raise(*this);
}

void DelayDataSource::setDelay(const Delay &delay)
{
    // Goes through setDelays, so a value equal to the stored one notifies nobody.
    setDelays({delay});
}

void DelayDataSource::setDelays(const QList<Delay> &delays)
{
    // The copy detaches from the current map (and from the inner maps it changes), so the previous value stays as
    // it was and the new map counts as a change.
    std::optional<DelayMap> next;
    // `next` stays empty until the first delay that differs, so a batch of unchanged delays never
    // copies the map.
    for (const Delay &delay : delays) {
        // Later delays compare against the partly updated copy, so two results for the same url
        // and name in one batch end with the last one.
        const DelayMap &current = next ? *next : state();
        const auto inner = current.constFind(delay.url);
        // A missing url or name counts as none. So recording a failed test (none) for an unseen
        // proxy is no change and is skipped, while recording 120 for it is a change.
        if ((inner == current.cend() ? std::nullopt : inner->value(delay.name, std::nullopt)) == delay.value)
            continue;
        if (!next)
            next = state();
        (*next)[delay.url].insert(delay.name, delay.value);
    }
    // One setState covers the whole batch, so watchers are told at most once.
    if (next)
        setState(std::move(*next));
}

void Logs::addLog(const Log &log)
{
    setState(appended(state(), log));
}

void Traffics::addTraffic(const Traffic &traffic)
{
    setState(appended(state(), traffic));
}

void Traffics::clear()
{
    // Keeps the capacity of the current list, whether it came from build or from an override.
    setState(FixedList<Traffic>(state().maxLength()));
}

void Requests::addRequest(const TrackerInfo &request)
{
    setState(appended(state(), request));
}

void Providers::setProvider(const std::optional<ExternalProvider> &provider)
{
    if (!provider) {
        return;
    }
    // Only the first item with that name is replaced.
    const auto found = std::find_if(state().cbegin(), state().cend(),
                                    [&](const ExternalProvider &item) { return item.name == provider->name; });
    if (found == state().cend()) {
        return;
    }
    QList<ExternalProvider> next = state();
    // The distance from cbegin gives the index. It still fits `next`, because the copy has the
    // same length and order.
    next[found - state().cbegin()] = *provider;
    setState(std::move(next));
}

int BffMeCacheTrigger::add()
{
    return raise(*this);
}

int BffRefreshTrigger::add()
{
    return raise(*this);
}

const StateProvider<bool> initProvider{"initProvider", Lifetime::keepAlive, [] { return false; }};
const StateProvider<bool> backBlockProvider{"backBlockProvider", Lifetime::keepAlive, [] { return false; }};

const StateProvider<PageLabel> currentPageLabelProvider{"currentPageLabelProvider", Lifetime::keepAlive,
                                                        [] { return PageLabel::dashboard; }};
const StateProvider<ViewSize> viewSizeProvider{"viewSizeProvider", Lifetime::keepAlive, [] { return ViewSize(); }};
const StateProvider<double> sideWidthProvider{"sideWidthProvider", Lifetime::keepAlive, [] { return 0.0; }};
const NotifierProvider<SortNum> sortNumProvider{"sortNumProvider", Lifetime::keepAlive};
const NotifierProvider<CheckIpNum> checkIpNumProvider{"checkIpNumProvider", Lifetime::keepAlive};
const StateProvider<Brightness> systemBrightnessProvider{"systemBrightnessProvider", Lifetime::keepAlive,
                                                         [] { return Brightness::dark; }};
const StateProvider<std::optional<qint64>> runTimeProvider{"runTimeProvider", Lifetime::keepAlive,
                                                           [] { return std::optional<qint64>(); }};
const StateProvider<std::optional<QString>> localIpProvider{"localIpProvider", Lifetime::keepAlive,
                                                            [] { return std::optional<QString>(); }};
const StateProvider<std::optional<QString>> bffMeLoadFailureProvider{"bffMeLoadFailureProvider", Lifetime::keepAlive,
                                                                     [] { return std::optional<QString>(); }};
const StateProvider<int> versionProvider{"versionProvider", Lifetime::keepAlive, [] { return 0; }};
const StateProvider<QList<Group>> groupsProvider{"groupsProvider", Lifetime::keepAlive, [] { return QList<Group>(); }};
const NotifierProvider<DelayDataSource> delayDataSourceProvider{"delayDataSourceProvider", Lifetime::keepAlive};
const StateProvider<SystemUiOverlayStyle> systemUiOverlayStyleStateProvider{
    "systemUiOverlayStyleStateProvider", Lifetime::keepAlive, [] { return SystemUiOverlayStyle(); }};
const StateProvider<CoreStatus> coreStatusProvider{"coreStatusProvider", Lifetime::keepAlive,
                                                   [] { return CoreStatus::disconnected; }};
const StateProvider<bool> coreUnavailableProvider{"coreUnavailableProvider", Lifetime::keepAlive, [] { return false; }};
const NotifierProvider<Logs> logsProvider{"logsProvider", Lifetime::keepAlive};
const NotifierProvider<Traffics> trafficsProvider{"trafficsProvider", Lifetime::keepAlive};
const StateProvider<Traffic> totalTrafficProvider{"totalTrafficProvider", Lifetime::keepAlive,
                                                  [] { return Traffic(); }};
const NotifierProvider<Requests> requestsProvider{"requestsProvider", Lifetime::keepAlive};
const NotifierProvider<Providers> providersProvider{"providersProvider", Lifetime::keepAlive};
const StateProvider<QList<Package>> packagesProvider{"packagesProvider", Lifetime::keepAlive,
                                                     [] { return QList<Package>(); }};
// Among the cells that buildAppStateOverrides seeds, this is the only auto-disposed one.
const StateProvider<bool> realTunEnableProvider{"realTunEnableProvider", Lifetime::autoDispose, [] { return false; }};
const StateProvider<bool> customerServiceVisibleProvider{"customerServiceVisibleProvider", Lifetime::autoDispose,
                                                         [] { return false; }};

// The trigger counters are kept alive, so their counts last while nobody watches them.
const NotifierProvider<BffMeCacheTrigger> bffMeCacheTriggerProvider{"bffMeCacheTriggerProvider", Lifetime::keepAlive};
const NotifierProvider<BffRefreshTrigger> bffRefreshTriggerProvider{"bffRefreshTriggerProvider", Lifetime::keepAlive};
const NotifierProvider<BffConfigFetchScheduled> bffConfigFetchScheduledProvider{"bffConfigFetchScheduledProvider",
                                                                                Lifetime::keepAlive};
const NotifierProvider<BffConfigFetching> bffConfigFetchingProvider{"bffConfigFetchingProvider", Lifetime::keepAlive};

// Each distinct page key gets a cell of its own, starting from an empty set.
const StateFamily<QSet<QString>, QString> selectedItemsProvider{"selectedItemsProvider", Lifetime::autoDispose,
                                                                [](const QString &) { return QSet<QString>(); }};
// Keys are texts such as "profile_42", and a key never set reads false.
const StateFamily<bool, QString> isUpdatingProvider{"isUpdatingProvider", Lifetime::keepAlive,
                                                    [](const QString &) { return false; }};

std::function<void(bool)> backBlockWriter(ProviderContainer &container)
{
    // The lambda holds a reference to `container`, so it may only be called while that container
    // exists.
    return [&container](bool blocked) { container.notifier(backBlockProvider).setState(blocked); };
}
