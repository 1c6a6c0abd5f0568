#pragma once

// The run-time state of the application: start-up, page, view size, the core link, run time, traffic, logs,
// connections, groups, delays, providers, busy flags and the counters through which parts trigger each other.
// None of it is stored. The cells written at start-up from AppState are overridden by buildAppStateOverrides;
// the builds below give the values of a container made without overrides.
//
// Plain cells are assigned through their notifier: `container.notifier(initProvider).setState(true)`.

#include "common/fixed_list.h"
#include "enum/enum.h"
#include "models/brightness.h"
#include "models/core_replies.h"
#include "models/delay_state.h"
#include "models/group.h"
#include "models/log.h"
#include "models/package.h"
#include "models/system_ui_overlay_style.h"
#include "models/tracker_info.h"
#include "models/traffic.h"
#include "models/view_size.h"
#include "providers/family.h"
#include "providers/notifier.h"
#include "providers/notifier_provider.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The capacities the bounded lists start with; a full set-up replaces the log and connection lists by lists of
// fullSetupLogCapacity.
inline constexpr std::size_t startLogCapacity = 1000;
inline constexpr std::size_t startRequestCapacity = 1000;
inline constexpr std::size_t fullSetupLogCapacity = 500;
inline constexpr std::size_t trafficCapacity = 30;

// A counter whose watchers react to every change; the number means nothing else.
class SortNum final : public AutoDisposeNotifierMixin<int>
{
public:
    // The value before the increment.
    int add();

protected:
    int build() override
    {
        return 0;
    }
};

class CheckIpNum final : public AutoDisposeNotifierMixin<int>
{
public:
    int add();

protected:
    int build() override
    {
        return 0;
    }
};

// Delay results: test URL to proxy name to delay in milliseconds (none: the test failed or is unknown).
class DelayDataSource final : public AutoDisposeNotifierMixin<DelayMap>
{
public:
    // Records one result in a new map; nothing happens (nobody is told) when the stored delay already equals it.
    void setDelay(const Delay &delay);
    // Records results in one new map, in order; nobody is told when none of them changes a stored delay.
    void setDelays(const QList<Delay> &delays);

protected:
    DelayMap build() override
    {
        return {};
    }
};

// The bounded lists below publish a new list object on every append, so every append notifies. The application's
// own logger appends to the current log list in place instead, which tells nobody.
class Logs final : public AutoDisposeNotifierMixin<FixedList<Log>>
{
public:
    void addLog(const Log &log);

protected:
    FixedList<Log> build() override
    {
        return FixedList<Log>(startLogCapacity);
    }
};

class Traffics final : public AutoDisposeNotifierMixin<FixedList<Traffic>>
{
public:
    void addTraffic(const Traffic &traffic);
    // A new empty list of the same capacity.
    void clear();

protected:
    FixedList<Traffic> build() override
    {
        return FixedList<Traffic>(trafficCapacity);
    }
};

// The connections the core reports.
class Requests final : public AutoDisposeNotifierMixin<FixedList<TrackerInfo>>
{
public:
    void addRequest(const TrackerInfo &request);

protected:
    FixedList<TrackerInfo> build() override
    {
        return FixedList<TrackerInfo>(startRequestCapacity);
    }
};

// The external providers of the running profile.
class Providers final : public AutoDisposeNotifierMixin<QList<ExternalProvider>>
{
public:
    // Replaces the provider of the same name in a new list. None, or a name not in the list, changes nothing.
    void setProvider(const std::optional<ExternalProvider> &provider);

protected:
    QList<ExternalProvider> build() override
    {
        return {};
    }
};

// The backend trigger cells.
class BffMeCacheTrigger final : public Notifier<int>
{
public:
    int add();

protected:
    int build() override
    {
        return 0;
    }
};

class BffRefreshTrigger final : public Notifier<int>
{
public:
    int add();

protected:
    int build() override
    {
        return 0;
    }
};

// Nothing raises it in this application; the deferred backend-configuration fetch listens for a rise.
class BffConfigFetchScheduled final : public Notifier<int>
{
protected:
    int build() override
    {
        return 0;
    }
};

// True while the deferred backend-configuration fetch runs.
class BffConfigFetching final : public Notifier<bool>
{
protected:
    bool build() override
    {
        return false;
    }
};

// Written by the controller and the screens.
extern const StateProvider<bool> initProvider;
extern const StateProvider<bool> backBlockProvider;
// The writer of backBlockProvider in `container`, given to the window's navigators for their SystemBackBlocks.
std::function<void(bool)> backBlockWriter(ProviderContainer &container);
extern const StateProvider<PageLabel> currentPageLabelProvider;
extern const StateProvider<ViewSize> viewSizeProvider;
extern const StateProvider<double> sideWidthProvider;
extern const NotifierProvider<SortNum> sortNumProvider;
extern const NotifierProvider<CheckIpNum> checkIpNumProvider;
extern const StateProvider<Brightness> systemBrightnessProvider;
// Milliseconds since the proxy started; none while it does not run.
extern const StateProvider<std::optional<qint64>> runTimeProvider;
// None while it is being looked up, the empty text when there is no local address.
extern const StateProvider<std::optional<QString>> localIpProvider;
// The operating system's major version.
extern const StateProvider<int> versionProvider;
extern const StateProvider<QList<Group>> groupsProvider;
extern const NotifierProvider<DelayDataSource> delayDataSourceProvider;
extern const StateProvider<SystemUiOverlayStyle> systemUiOverlayStyleStateProvider;
extern const StateProvider<CoreStatus> coreStatusProvider;
// True when the core could not be started or connected.
extern const StateProvider<bool> coreUnavailableProvider;
extern const NotifierProvider<Logs> logsProvider;
extern const NotifierProvider<Traffics> trafficsProvider;
extern const StateProvider<Traffic> totalTrafficProvider;
extern const NotifierProvider<Requests> requestsProvider;
extern const NotifierProvider<Providers> providersProvider;
extern const StateProvider<QList<Package>> packagesProvider;
// TUN granted in this run. Auto-disposed.
extern const StateProvider<bool> realTunEnableProvider;
// Whether the customer-service page is open. Auto-disposed: false again when the home page comes back.
extern const StateProvider<bool> customerServiceVisibleProvider;

extern const NotifierProvider<BffMeCacheTrigger> bffMeCacheTriggerProvider;
// Why the account could not be loaded, as the account card says it, while no account has arrived at all; none
// before a load has failed and once an account arrives.
extern const StateProvider<std::optional<QString>> bffMeLoadFailureProvider;
extern const NotifierProvider<BffRefreshTrigger> bffRefreshTriggerProvider;
extern const NotifierProvider<BffConfigFetchScheduled> bffConfigFetchScheduledProvider;
extern const NotifierProvider<BffConfigFetching> bffConfigFetchingProvider;

// The selection of a list page, by the page's key; auto-disposed, so empty again the next time the page shows.
extern const StateFamily<QSet<QString>, QString> selectedItemsProvider;
// A busy flag per profile, keyed "profile_<id>". Kept alive, so that a page opened while an update runs sees it.
extern const StateFamily<bool, QString> isUpdatingProvider;
