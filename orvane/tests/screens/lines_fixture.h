/*
 * Helpers for the dashboard line tests. lineNamed, groupOf and numberedLines build proxies and
 * groups, and LinesFixture owns a provider container started with a selected-line map and, when
 * given, an account. The fixture listens to the cells the dashboard reads so they stay built,
 * marks the core connected, sets a test URL and hands the container to the app controller. Its
 * setters then change groups, delays, system proxy, detection and card type through the cells'
 * notifiers. useTheme applies a generated scheme in light or dark.
 */
#pragma once

// A container in rule mode whose groups the test sets, watched as the dashboard watches them, and handed to the
// controller so that the views find it.

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "models/kelvo_config.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "widgets/color_scheme.h"
#include "widgets/theme.h"

#include <QDir>
#include <QWidget>

#include <memory>
#include <vector>

inline Proxy lineNamed(const QString &name, const QString &type = QStringLiteral("Socks5"))
{
    return Proxy{.name = name, .type = type};
}

// hidden is set to false explicitly, so every group built here counts as shown; now is left empty
// unless given.
inline Group groupOf(const QString &name, GroupType type, const QList<Proxy> &members,
                     std::optional<QString> now = std::nullopt)
{
    Group group;
    group.name = name;
    group.type = type;
    group.all = members;
    group.now = std::move(now);
    group.hidden = false;
    return group;
}

// Names run from prefix plus 0 to prefix plus count minus 1: for example, count 3 gives line-0,
// line-1 and line-2.
inline QList<Proxy> numberedLines(int count, const QString &prefix = QStringLiteral("line-"))
{
    QList<Proxy> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(lineNamed(prefix + QString::number(i)));
    return lines;
}

struct LinesFixture
{
    std::unique_ptr<ProviderContainer> container;
    std::vector<Subscription> watching;

    // `account`: the signed-in account the dashboard's cards and status read, the backend client's snapshot when none.
    explicit LinesFixture(QMap<QString, QString> selected = {}, std::optional<BffMeResponse> account = std::nullopt)
        : container(std::make_unique<ProviderContainer>([&] {
              // The immediately invoked lambda builds the override list before the container
              // exists, because the overrides are a constructor argument. The selected map is
              // always overridden, and the account only when one is given.
              std::vector<Override> overrides{selectedMapProvider.overrideWithValue(std::move(selected))};
              if (account)
                  overrides.push_back(bffMeCacheProvider.overrideWithValue(std::move(account)));
              return overrides;
          }()))
    {
        watching.push_back(container->listen(groupsProvider, [](const QList<Group> &) {}));
        watching.push_back(container->listen(delayDataSourceProvider, [](const DelayMap &) {}));
        watching.push_back(container->listen(networkSettingProvider, [](const NetworkProps &) {}));
        watching.push_back(container->listen(appSettingProvider, [](const AppSettingProps &) {}));
        watching.push_back(container->listen(proxiesStyleSettingProvider, [](const ProxiesStyleProps &) {}));
        watching.push_back(container->listen(checkIpNumProvider, [](int) {}));
        container->notifier(coreStatusProvider).setState(CoreStatus::connected);
        container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &p) { p.testUrl = QStringLiteral("http://test.invalid/"); });
        });
        appController().setContainer(container.get());
    }

    // Listeners end and the controller detaches in the body, before the container member is
    // destroyed after it, so neither outlives the container.
    ~LinesFixture()
    {
        watching.clear();
        appController().detach();
    }

    void setGroups(const QList<Group> &groups)
    {
        container->notifier(groupsProvider).setState(groups);
    }

    void setDelay(const QString &name, qint64 value)
    {
        // The delay carries the same URL the constructor set as testUrl.
        container->notifier(delayDataSourceProvider)
            .setDelay(Delay{.name = name, .url = QStringLiteral("http://test.invalid/"), .value = value});
    }

    void setSystemProxy(bool on)
    {
        container->notifier(networkSettingProvider).update([on](const NetworkProps &props) {
            return props.copyWith([on](NetworkProps &p) { p.systemProxy = on; });
        });
    }

    void setDetection(const NetworkDetectionState &state)
    {
        container->notifier(networkDetectionProvider).setState(state);
    }

    void setCardType(ProxyCardType cardType)
    {
        container->notifier(proxiesStyleSettingProvider).update([cardType](const ProxiesStyleProps &props) {
            return props.copyWith([cardType](ProxiesStyleProps &p) { p.cardType = cardType; });
        });
    }
};

inline void useTheme(bool dark)
{
    Theme::current().apply(generateColorScheme(QColor::fromRgba(0xFF5B41E1),
                                               dark ? Brightness::dark : Brightness::light, SchemeVariant::content),
                           1.0);
}
