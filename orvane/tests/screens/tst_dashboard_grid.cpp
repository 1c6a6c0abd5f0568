// The dashboard's card grid in a window of its own (the page keeps it hidden): the stored card list as the grid
// shows it, the edit mode (adding, removing, a reorder kept across a restart), the cards' edge cases, a TUN
// request the helper refuses, cards that stop working while hidden, and grabs in both modes and themes.

#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/guarded_zone.h"
#include "common/error_text.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "manager/theme_manager.h"
#include "models/config.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/config_overrides.h"
#include "providers/config_saver.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/grid/acceleration_mode_card.h"
#include "screens/grid/add_dashboard_widget_modal.h"
#include "screens/grid/dashboard_grid.h"
#include "screens/grid/intranet_ip_card.h"
#include "screens/grid/memory_info_card.h"
#include "screens/grid/network_setting_items.h"
#include "screens/grid/network_speed_card.h"
#include "screens/grid/outbound_mode_cards.h"
#include "screens/grid/quick_setting_cards.h"
#include "screens/grid/traffic_usage_card.h"
#include "support/accessibility_tree.h"
#include "support/grabs.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "widgets/card_grid.h"
#include "widgets/common_button.h"
#include "widgets/common_tab_bar.h"
#include "widgets/donut_chart.h"
#include "widgets/empty_states.h"
#include "widgets/line_chart.h"
#include "widgets/list_controls.h"
#include "widgets/list_item.h"
#include "widgets/pop_scope.h"
#include "widgets/super_grid.h"

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Every card kind the grid can show, in the order the addable list is expected to follow.
const QList<DashboardWidget> everyGridCard{DashboardWidget::networkSpeed, DashboardWidget::accelerationMode,
                                           DashboardWidget::trafficUsage, DashboardWidget::networkDetection,
                                           DashboardWidget::intranetIp,   DashboardWidget::memoryInfo};

// A profile whose plan is active and expires 30 days (30 × 86400 s) after now.
BffMeResponse activePlan()
{
    BffSubscription plan{.planId = QStringLiteral("p"),
                         .planName = QStringLiteral("标准版"),
                         .expiresAt = QString::number(QDateTime::currentSecsSinceEpoch() + 30 * 86400),
                         .trafficLimitBytes = 0,
                         .trafficUsedBytes = 0,
                         .status = QStringLiteral("active")};
    return BffMeResponse{.email = QStringLiteral("demo@example.com"), .balance = 0, .subscription = plan};
}

// The application as a start leaves it: the container from the stored document, its saves kept.
struct GridApp
{
    // The container is built from the config's overrides plus the cached profile response. The
    // saver records each document it would write into saves, the controller is given the
    // container, init is set to true, and the theme manager is made last.
    explicit GridApp(const Config &config, std::optional<BffMeResponse> me = activePlan())
        : container([&] {
              std::vector<Override> overrides = buildConfigOverrides(config);
              overrides.push_back(bffMeCacheProvider.overrideWithValue(me));
              return overrides;
          }())
    {
        // The callback captures this. saves is declared before saver, so it is built first and
        // destroyed after saver.
        saver = std::make_unique<ConfigSaver>(container, [this](const Config &document) { saves.push_back(document); });
        appController().setContainer(&container);
        container.notifier(initProvider).setState(true);
        theme = std::make_unique<ThemeManager>(container, false);
    }
    // The window, which owns the grid, goes first, then the theme and the saver. The controller is
    // detached before the container member is destroyed.
    ~GridApp()
    {
        window.reset();
        theme.reset();
        saver.reset();
        appController().detach();
    }

    // The grid alone in a window `width` wide.
    DashboardGrid *open(int width)
    {
        // The view size is set before the grid is constructed, so the grid is built for that
        // width.
        container.notifier(viewSizeProvider).setState(ViewSize{double(width), 900});
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("gridWindow"));
        window->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(16, 16, 16, 16);
        // The layout hands the grid to the window, which owns and deletes it; the grid pointer
        // does not own it and dangles once window is reset.
        grid = new DashboardGrid(container);
        column->addWidget(grid);
        // The stretch keeps the grid at its natural height at the top of the window.
        column->addStretch(1);
        window->resize(width, 900);
        window->show();
        return grid;
    }

    void setStored(const QList<DashboardWidget> &cards)
    {
        // Replaces only the stored card list and keeps the rest of the app settings.
        container.notifier(appSettingProvider).update([cards](const AppSettingProps &props) {
            return props.copyWith([cards](AppSettingProps &next) { next.dashboardWidgets = cards; });
        });
    }
    QList<DashboardWidget> stored()
    {
        return container.read(appSettingProvider).dashboardWidgets;
    }

    ProviderContainer container;
    std::vector<Config> saves;
    std::unique_ptr<ConfigSaver> saver;
    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<QWidget> window;
    DashboardGrid *grid = nullptr;
};

Config configWith(const QList<DashboardWidget> &cards)
{
    Config config;
    config.appSettingProps.dashboardWidgets = cards;
    return config;
}

} // namespace

class DashboardGridTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        // Any uncaught error from guarded work fails the current test with the error's text.
        setUncaughtErrorSink([](std::exception_ptr error) { QFAIL(qPrintable(errorText(error))); });
    }

    void storedListAsShown_data()
    {
        // The list is given as raw JSON so that duplicates and unknown names reach the parser.
        QTest::addColumn<QString>("stored"); // the stored document's list, as JSON
        QTest::addColumn<QList<DashboardWidget>>("shown");
        // When a list lacks the acceleration card it is expected second, as in this row and the
        // next, and alone when the list is empty.
        QTest::newRow("duplicates once") << R"(["memoryInfo","trafficUsage","memoryInfo"])"
                                         << QList<DashboardWidget>{DashboardWidget::memoryInfo,
                                                                   DashboardWidget::accelerationMode,
                                                                   DashboardWidget::trafficUsage};
        QTest::newRow("tun, outbound and android cards left out")
            << R"(["tunButton","outboundMode","networkSpeed","outboundModeV2","vpnButton","systemProxyButton"])"
            << QList<DashboardWidget>{DashboardWidget::networkSpeed, DashboardWidget::accelerationMode};
        QTest::newRow("empty") << R"([])" << QList<DashboardWidget>{DashboardWidget::accelerationMode};
        QTest::newRow("acceleration kept in place")
            << R"(["intranetIp","memoryInfo","accelerationMode"])"
            << QList<DashboardWidget>{DashboardWidget::intranetIp, DashboardWidget::memoryInfo,
                                      DashboardWidget::accelerationMode};
        // One unknown name makes the whole list fall back to the defaults, which are found by
        // opening a grid over a default config.
        QTest::newRow("an unknown card: the default list")
            << R"(["memoryInfo","speedometer"])" << effectiveDashboardWidgetsOfDefaults();
    }

    void storedListAsShown()
    {
        QFETCH(QString, stored);
        QFETCH(QList<DashboardWidget>, shown);
        // Starts from the default document's JSON and swaps in only the card list, so every other
        // field parses as a default.
        Json document = Config{}.toJson();
        document["appSettingProps"]["dashboardWidgets"] = Json::parse(stored.toStdString());
        GridApp app(Config::realFromJson(document));
        DashboardGrid *grid = app.open(1200);
        QCOMPARE(grid->shownCards(), shown);
        // One card widget each.
        QCOMPARE(grid->findChildren<AccelerationModeCard *>().size(), 1);
        QCOMPARE(grid->findChildren<MemoryInfoCard *>().size(), shown.count(DashboardWidget::memoryInfo));
        QVERIFY(grid->findChildren<QuickSettingCard *>().isEmpty());
    }

    void addingAndRemovingCards()
    {
        GridApp app(configWith({DashboardWidget::networkSpeed, DashboardWidget::accelerationMode}));
        DashboardGrid *grid = app.open(1200);
        QVERIFY(!grid->addButton()->isVisible()); // outside the edit mode
        // handleUpdateIsEdit switches the edit mode; outcomeOf runs its task and reports the
        // outcome.
        QVERIFY(outcomeOf(grid->handleUpdateIsEdit()).ok());
        QVERIFY(grid->isEditing());
        QVERIFY(grid->addButton()->isVisible());
        // The addable cards are the grid cards not yet shown, in everyGridCard's order.
        QCOMPARE(grid->addableCards(),
                 (QList<DashboardWidget>{DashboardWidget::trafficUsage, DashboardWidget::networkDetection,
                                         DashboardWidget::intranetIp, DashboardWidget::memoryInfo}));
        // The add sheet offers them; adding one saves at once and the sheet stops offering it.
        QTest::mouseClick(grid->addButton(), Qt::LeftButton);
        // The sheet is a child of the window; QTRY_VERIFY re-looks it up on each retry because it
        // may not exist yet.
        auto *sheet = app.window->findChild<AddDashboardWidgetModal *>();
        QTRY_VERIFY(sheet);
        QCOMPARE(sheet->items(), grid->addableCards());
        // The offered rows are named "offered_" plus the card's enum name; each has its own add
        // button.
        auto *offered = sheet->findChild<QWidget *>(QStringLiteral("offered_memoryInfo"));
        QTest::mouseClick(offered->findChild<QWidget *>(QStringLiteral("addCardButton")), Qt::LeftButton);
        // Adding appends the card to the end of the stored list.
        QTRY_COMPARE(app.stored(),
                     (QList<DashboardWidget>{DashboardWidget::networkSpeed, DashboardWidget::accelerationMode,
                                             DashboardWidget::memoryInfo}));
        QTRY_VERIFY(!sheet->items().contains(DashboardWidget::memoryInfo));
        for (const DashboardWidget card :
             {DashboardWidget::trafficUsage, DashboardWidget::networkDetection, DashboardWidget::intranetIp}) {
            auto *next = sheet->findChild<QWidget *>(QStringLiteral("offered_") + enumName(card));
            QTest::mouseClick(next->findChild<QWidget *>(QStringLiteral("addCardButton")), Qt::LeftButton);
            QTRY_VERIFY(app.stored().contains(card));
        }
        // Every card shown: nothing left to add, the add button goes.
        QTRY_VERIFY(sheet->items().isEmpty());
        // Once nothing is addable, the add button is hidden even in edit mode.
        QVERIFY(!grid->addButton()->isVisible());
        // Escape closes the sheet, and the grid that opened it goes on.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!app.window->findChild<AddDashboardWidgetModal *>());

        // Removing the memory card saves the list without it.
        const int index = grid->shownCards().indexOf(DashboardWidget::memoryInfo);
        QTest::mouseClick(grid->editGrid()->deleteButton(index), Qt::LeftButton);
        QTRY_VERIFY(!app.stored().contains(DashboardWidget::memoryInfo));
        QTRY_VERIFY(grid->addButton()->isVisible());
        // The back action leaves the mode, saves and refuses the pop: the page stays.
        QVERIFY(app.container.read(backBlockProvider));
        auto *scope = grid->findChild<CommonPopScope *>();
        QVERIFY(scope);
        QCOMPARE(outcomeOf(scope->onPop()).value, std::optional(false));
        QVERIFY(!grid->isEditing());
        QVERIFY(!app.container.read(backBlockProvider));
        // After leaving the mode the grid shows exactly the stored list and has rebuilt without
        // the memory card.
        QCOMPARE(grid->shownCards(), app.stored());
        QVERIFY(grid->findChildren<MemoryInfoCard *>().isEmpty());
    }

    // Assistive technology names every button of the grid, in and out of the edit mode: the network card's info
    // button, each card's delete button, save and add.
    void everyButtonReadsByItsName()
    {
        GridApp app(configWith(everyGridCard));
        DashboardGrid *grid = app.open(1200);
        QList<AccessibleNode> tree = accessibleTree(app.window.get());
        // unnamedButtons lists the buttons with no accessible name; an empty list means every
        // button is named.
        QCOMPARE(unnamedButtons(tree), QStringList());
        QVERIFY(accessibleNode(tree, QAccessible::Button, QStringLiteral("提示")));
        QVERIFY(outcomeOf(grid->handleUpdateIsEdit()).ok());
        QVERIFY(grid->isEditing());
        tree = accessibleTree(app.window.get());
        QCOMPARE(unnamedButtons(tree), QStringList());
        // The three edit-mode button names; QVERIFY2 reports the missing one.
        for (const char *name : {"删除", "保存", "添加"})
            QVERIFY2(accessibleNode(tree, QAccessible::Button, QString::fromUtf8(name)), name);
    }

    void aReorderSurvivesARestart()
    {
        // The saves are copied out of the first GridApp before it is destroyed, so the restart can
        // read the last one.
        std::vector<Config> saves;
        {
            GridApp app(configWith({DashboardWidget::networkSpeed, DashboardWidget::accelerationMode,
                                    DashboardWidget::intranetIp, DashboardWidget::memoryInfo}));
            DashboardGrid *grid = app.open(1200);
            QVERIFY(outcomeOf(grid->handleUpdateIsEdit()).ok());
            SuperGrid *edit = grid->editGrid();
            // Card centres are mapped into the edit grid's coordinates, where the mouse events are
            // sent.
            const auto centreOf = [edit](auto *card) { return card->mapTo(edit, card->rect().center()); };
            auto *memory = edit->findChild<MemoryInfoCard *>();
            auto *address = edit->findChild<IntranetIpCard *>();
            const QPoint start = centreOf(memory);
            // A press followed by a 12-pixel move with the left button held turns into a drag,
            // which isDragging confirms.
            QTest::mousePress(edit, Qt::LeftButton, {}, start);
            QMouseEvent nudge(QEvent::MouseMove, start + QPoint(12, 0), edit->mapToGlobal(start + QPoint(12, 0)),
                              Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &nudge);
            QVERIFY(edit->isDragging());
            const QPoint target = centreOf(address);
            QMouseEvent over(QEvent::MouseMove, target, edit->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &over);
            // The grid takes a rest of 300 ms over a card as the wish to move there: the gesture itself.
            QTest::qWait(650);
            QTest::mouseRelease(edit, Qt::LeftButton, {}, target);
            // Moving the memory card over the address card swaps the last two entries.
            QTRY_COMPARE(app.stored(),
                         (QList<DashboardWidget>{DashboardWidget::networkSpeed, DashboardWidget::accelerationMode,
                                                 DashboardWidget::memoryInfo, DashboardWidget::intranetIp}));
            // The save button leaves the edit mode; flushPendingSave forces any deferred write
            // into saves before they are copied.
            QTest::mouseClick(app.window->findChild<QWidget *>(QStringLiteral("saveCardsButton")), Qt::LeftButton);
            QTRY_VERIFY(!grid->isEditing());
            app.saver->flushPendingSave();
            saves = app.saves;
        }
        QVERIFY(!saves.empty());
        // The next start reads the stored document.
        GridApp restarted(Config::realFromJson(saves.back().toJson()));
        QCOMPARE(restarted.open(1200)->shownCards(),
                 (QList<DashboardWidget>{DashboardWidget::networkSpeed, DashboardWidget::accelerationMode,
                                         DashboardWidget::memoryInfo, DashboardWidget::intranetIp}));
    }

    void aTunRequestTheHelperRefuses_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("on");
        // An error code refuses the TUN request and leaves the switch off; none grants it.
        QTest::newRow("refused") << int(AuthorizeCode::error) << false;
        QTest::newRow("granted") << int(AuthorizeCode::none) << true;
    }

    void aTunRequestTheHelperRefuses()
    {
        QFETCH(int, code);
        QFETCH(bool, on);
        GridApp app(Config{});
        // The core authorisation is replaced by a coroutine that returns the row's code at once;
        // it is reset below so that later tests do not see it.
        CoreControllerExt::setAuthorizeCore([code]() -> QCoro::Task<AuthorizeCode> { co_return AuthorizeCode(code); });
        app.container.notifier(realTunEnableProvider).setState(false);
        // Records the TUN section before the tap, so the check below proves only enable can
        // change.
        const Tun before = app.container.read(patchKelvoConfigProvider).tun;
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *card = QuickSettingCard::tunButton(app.container);
        column->addWidget(card);
        host.resize(400, 200);
        host.show();
        QVERIFY(!card->toggle()->isChecked());
        QTest::mouseClick(card->toggle(), Qt::LeftButton);
        if (on) {
            QTRY_VERIFY(app.container.read(realTunEnableProvider));
            QVERIFY(card->failureText().isEmpty());
        } else {
            // A refused request shows this failure text and unchecks the switch again.
            QTRY_COMPARE(card->failureText(), QStringLiteral("仅在管理员模式生效"));
            QVERIFY(!card->toggle()->isChecked());
        }
        Tun expected = before;
        expected.enable = on;
        // In both rows the TUN section equals the earlier one with enable set to the row's
        // outcome.
        QCOMPARE(app.container.read(patchKelvoConfigProvider).tun, expected);
        CoreControllerExt::setAuthorizeCore({});
        // A tap beside the switch opens the sheet with the TUN switch and the stack.
        runGuarded([](QuickSettingCard *tapped) -> QCoro::Task<void> { co_await tapped->openSheet(); }(card));
        QTRY_VERIFY(host.findChild<QWidget *>(QStringLiteral("quickSettingSheet")));
        QVERIFY(host.findChild<ListItem *>(QStringLiteral("tunItem")));
        QVERIFY(host.findChild<ListItem *>(QStringLiteral("tunStackItem")));
    }

    void hiddenCardsDoNoWork()
    {
        GridApp app(configWith(everyGridCard));
        DashboardGrid *grid = app.open(1200);
        auto *speed = grid->findChild<NetworkSpeedCard *>();
        auto *memory = grid->findChild<MemoryInfoCard *>();
        // Cards added to a shown grid show on the next turn.
        QTRY_VERIFY(speed->isLive());
        QVERIFY(memory->isRefreshPending());
        // No samples: a flat line at zero.
        QCOMPARE(speed->rateText(), QStringLiteral("↑ 0B/s   ↓ 0B/s"));
        // With no samples the chart has two points at zero, a flat line.
        QCOMPARE(NetworkSpeedCard::chartPoints({}), (QList<QPointF>{{0, 0}, {1, 0}}));
        // A sample of 2048 up and 1024 down reads as 2KB/s and 1KB/s.
        app.container.notifier(trafficsProvider).addTraffic(Traffic{.up = 2048, .down = 1024});
        QCOMPARE(speed->rateText(), QStringLiteral("↑ 2KB/s   ↓ 1KB/s"));
        const QList<QPointF> shownPoints = speed->chart()->currentRenderPoints();

        // Hidden, every live card stops; the next sample changes neither the text nor the drawn
        // points.
        app.window->hide();
        for (LiveCard *card : grid->findChildren<LiveCard *>())
            QVERIFY2(!card->isLive(), qPrintable(card->objectName()));
        QVERIFY(!memory->isRefreshPending());
        app.container.notifier(trafficsProvider).addTraffic(Traffic{.up = 4096, .down = 0});
        QCOMPARE(speed->rateText(), QStringLiteral("↑ 2KB/s   ↓ 1KB/s"));
        QCOMPARE(speed->chart()->currentRenderPoints(), shownPoints);

        // Shown again: the newest sample at once, and the memory passes again.
        app.window->show();
        // Shown again, the card shows the newest sample, 4096 up and 0 down, without waiting for
        // another.
        QCOMPARE(speed->rateText(), QStringLiteral("↑ 4KB/s   ↓ 0B/s"));
        // A minimised window stops them as well.
        app.window->showMinimized();
        // QTRY because minimising reaches the widget through the window system, not at once.
        QTRY_VERIFY(!speed->isLive());
        QVERIFY(!memory->isRefreshPending());
        app.window->showNormal();
        QCOMPARE(speed->rateText(), QStringLiteral("↑ 4KB/s   ↓ 0B/s"));
        QVERIFY(memory->isRefreshPending());
        // With no core attached, the memory card reports this test process's own memory.
        QTRY_VERIFY(MemoryValue::instance().bytes() > 0); // this process's own memory, no core attached
        QTRY_VERIFY(memory->valueText().endsWith(QStringLiteral("MB")));
    }

    void cardEdgeCases()
    {
        GridApp app(configWith(everyGridCard));
        DashboardGrid *grid = app.open(1200);
        // No traffic: two equal halves.
        auto *traffic = grid->findChild<TrafficUsageCard *>();
        QTRY_VERIFY(traffic->isLive());
        const QList<DonutChartData> halves = traffic->chart()->shownData();
        QCOMPARE(halves.size(), 2);
        // With no traffic the donut chart is split into two equal halves.
        QCOMPARE(halves[0].value, halves[1].value);
        // 1536 bytes read as 1.5 KB and 3 × 1024 × 1024 bytes as 3 MB.
        app.container.notifier(totalTrafficProvider).setState(Traffic{.up = 1536, .down = 3 * 1024 * 1024});
        QCOMPARE(traffic->uploadText(), QStringLiteral("1.5 KB"));
        QCOMPARE(traffic->downloadText(), QStringLiteral("3 MB"));

        // The local address: loading while none, "无网络" for the empty text.
        auto *address = grid->findChild<IntranetIpCard *>();
        // No address (nullopt) shows the loading child and no text; an empty string shows the
        // fixed no-network text; a real address shows unchanged.
        app.container.notifier(localIpProvider).setState(std::nullopt);
        QCOMPARE(address->shownText(), std::nullopt);
        QVERIFY(address->findChild<QWidget *>(QStringLiteral("intranetIpLoading")));
        app.container.notifier(localIpProvider).setState(QString());
        QCOMPARE(address->shownText(), std::optional<QString>(QStringLiteral("无网络")));
        app.container.notifier(localIpProvider).setState(QStringLiteral("192.168.1.20"));
        QCOMPARE(address->shownText(), std::optional<QString>(QStringLiteral("192.168.1.20")));

        // Direct shows as rule; tapping smart routing stores rule through the controller.
        auto *acceleration = grid->findChild<AccelerationModeCard *>();
        // In direct mode the smart row's group value reads rule, so direct shows as rule.
        app.container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
            return patch.copyWith([](KelvoConfig &next) { next.mode = Mode::direct; });
        });
        const auto &smart = std::get<RadioDelegate>(acceleration->smartRow()->delegate());
        QCOMPARE(smart.groupValue, QVariant(int(Mode::rule)));
        acceleration->smartRow()->tap();
        // The taps store through the controller, so the new mode is polled for.
        QTRY_COMPARE(app.container.read(patchKelvoConfigProvider).mode, Mode::rule);
        acceleration->globalRow()->tap();
        QTRY_COMPARE(app.container.read(patchKelvoConfigProvider).mode, Mode::global);
        // The game mode switch changes only the TUN section's enable.
        const Tun before = app.container.read(patchKelvoConfigProvider).tun;
        // The game-mode row flips only the TUN section's enable, at once.
        acceleration->gameModeRow()->tap();
        Tun expected = before;
        expected.enable = !before.enable;
        QCOMPARE(app.container.read(patchKelvoConfigProvider).tun, expected);
    }

    void outboundModeCardsChangeTheMode()
    {
        GridApp app(Config{});
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *radios = new OutboundModeCard(app.container);
        auto *segments = new OutboundModeV2Card(app.container);
        column->addWidget(radios);
        column->addWidget(segments);
        host.resize(400, 400);
        host.show();
        // Both forms read the same mode provider, so a tap on one updates the other's selection.
        radios->row(Mode::global)->tap();
        QTRY_COMPARE(app.container.read(patchKelvoConfigProvider).mode, Mode::global);
        QCOMPARE(std::get<RadioDelegate>(radios->row(Mode::global)->delegate()).groupValue,
                 QVariant(int(Mode::global)));
        QCOMPARE(segments->tabBar()->selected(), QVariant(int(Mode::global)));
        // In this test, a click on segment 2 of the tab bar stores direct.
        const QRectF direct = segments->tabBar()->segmentRect(2);
        QTest::mouseClick(segments->tabBar(), Qt::LeftButton, {}, direct.center().toPoint());
        QTRY_COMPARE(app.container.read(patchKelvoConfigProvider).mode, Mode::direct);
        QCOMPARE(std::get<RadioDelegate>(radios->row(Mode::direct)->delegate()).groupValue,
                 QVariant(int(Mode::direct)));
    }

    void anExpiredPlanDimsTheAccelerationCard()
    {
        BffMeResponse expired = activePlan();
        // The plan expired a day before now.
        expired.subscription->expiresAt = QString::number(QDateTime::currentSecsSinceEpoch() - 86400);
        GridApp app(configWith(everyGridCard), expired);
        DashboardGrid *grid = app.open(1200);
        auto *acceleration = grid->findChild<AccelerationModeCard *>();
        QTRY_VERIFY(acceleration->isBlocked());
        const KelvoConfig before = app.container.read(patchKelvoConfigProvider);
        acceleration->globalRow()->tap();
        acceleration->gameModeRow()->tap();
        // Lets any queued work from the two taps run before the config is compared, so a late
        // change would still be seen.
        QCoreApplication::processEvents();
        QCOMPARE(app.container.read(patchKelvoConfigProvider), before);
    }

    void settingItemsChangeOneField()
    {
        GridApp app(Config{});
        // Snapshots of all three settings before the items run, so each check proves which fields
        // changed.
        const KelvoConfig patch = app.container.read(patchKelvoConfigProvider);
        const NetworkProps network = app.container.read(networkSettingProvider);
        const VpnProps vpn = app.container.read(vpnSettingProvider);
        std::unique_ptr<ListItem> tun(makeTunItem(app.container));
        tun->tap();
        KelvoConfig expected = patch;
        expected.tun.enable = !patch.tun.enable;
        QCOMPARE(app.container.read(patchKelvoConfigProvider), expected);
        // The stack: a choice changes only the stack; a dismissed dialog nothing.
        std::unique_ptr<ListItem> stack(makeTunStackItem(app.container));
        const auto &options = std::get<OptionsDelegate>(stack->delegate());
        // An empty QVariant, a dismissed dialog, leaves the config as it was.
        options.onChanged(QVariant());
        QCOMPARE(app.container.read(patchKelvoConfigProvider), expected);
        options.onChanged(int(TunStack::gvisor));
        expected.tun.stack = TunStack::gvisor;
        QCOMPARE(app.container.read(patchKelvoConfigProvider), expected);
        // The stack item's subtitle follows the chosen stack.
        QCOMPARE(stack->findChild<QLabel *>(QStringLiteral("itemSubtitle"))->text(), QStringLiteral("gvisor"));
        // The bypass page's empty list is stored as such.
        std::unique_ptr<ListItem> bypass(makeBypassDomainItem(app.container));
        // An empty list is stored as an empty bypassDomain and is not left at its earlier value.
        std::get<OpenDelegate>(bypass->delegate()).onChanged(QStringList());
        NetworkProps expectedNetwork = network;
        expectedNetwork.bypassDomain = {};
        QCOMPARE(app.container.read(networkSettingProvider), expectedNetwork);
        // The VPN switches change the VPN settings alone.
        std::unique_ptr<ListItem> vpnItem(makeVpnItem(app.container));
        std::unique_ptr<ListItem> vpnProxy(makeVpnSystemProxyItem(app.container));
        vpnItem->tap();
        vpnProxy->tap();
        VpnProps expectedVpn = vpn;
        expectedVpn.enable = !vpn.enable;
        expectedVpn.systemProxy = !vpn.systemProxy;
        // The two VPN taps flip enable and systemProxy only; the network settings and the TUN
        // config stay as they were.
        QCOMPARE(app.container.read(vpnSettingProvider), expectedVpn);
        QCOMPARE(app.container.read(networkSettingProvider), expectedNetwork);
        QCOMPARE(app.container.read(patchKelvoConfigProvider), expected);
    }

    void grabs_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("edit");
        // Eight rows: two widths × two themes × normal and edit modes.
        for (const int width : {400, 1200})
            for (const bool dark : {false, true})
                for (const bool edit : {false, true})
                    QTest::addRow("%d %s %s", width, dark ? "dark" : "light", edit ? "edit" : "normal")
                        << width << dark << edit;
    }

    void grabs()
    {
        ORVANE_GRABS_FOLDER(folder, "grid");
        QFETCH(int, width);
        QFETCH(bool, dark);
        QFETCH(bool, edit);
        GridApp app(configWith(everyGridCard));
        app.container.notifier(themeSettingProvider).update([dark](const ThemeProps &props) {
            return props.copyWith(
                [dark](ThemeProps &next) { next.themeMode = dark ? ThemeMode::dark : ThemeMode::light; });
        });
        app.container.notifier(localIpProvider).setState(QStringLiteral("192.168.1.20"));
        // Thirty varied samples fill the speed chart; for example, i = 8 gives 1024 up and 4 ×
        // 4096 = 16384 down.
        for (int i = 0; i < 30; ++i)
            app.container.notifier(trafficsProvider).addTraffic(Traffic{.up = 1024 * (i % 7), .down = 4096 * (i % 5)});
        app.container.notifier(totalTrafficProvider)
            .setState(Traffic{.up = 12 * 1024 * 1024, .down = 96 * 1024 * 1024});
        // The exit-address card refreshes the local address after its first frame (a look-up of 300 ms, which
        // empties the address meanwhile): the grab waits until the address is back and its cross-fade has settled.
        int lookUps = 0;
        // Counts each time the address is emptied (nullopt), that is, each look-up. The
        // subscription is held in lookUp until the test returns.
        const auto lookUp = app.container.listen(
            localIpProvider, [&lookUps](const std::optional<QString> &shown) { lookUps += shown ? 0 : 1; });
        DashboardGrid *grid = app.open(width);
        if (edit) {
            QVERIFY(outcomeOf(grid->handleUpdateIsEdit()).ok());
            // The wobble's still point is not needed for a look; the layout is.
        }
        auto *address = grid->findChild<IntranetIpCard *>();
        // The grab waits until at least one look-up has happened, an address is back, and no
        // loading circle is left.
        QTRY_VERIFY(lookUps > 0 && address->shownText().has_value() &&
                    address->findChildren<CommonCircleLoading *>().isEmpty());
        // The cross-fade is over once the text widget no longer has a graphics effect.
        QTRY_VERIFY(!address->findChild<QWidget *>(QStringLiteral("intranetIpText"))->graphicsEffect());
        // For example, grid_400_dark_edit.png in the grabs folder.
        app.window->grab().save(QStringLiteral("%1/grid_%2_%3_%4.png")
                                    .arg(folder)
                                    .arg(width)
                                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                    .arg(edit ? QStringLiteral("edit") : QStringLiteral("normal")));
    }

    // The cards the grid never shows (the outbound-mode forms, the quick setting cards), for a look.
    void cardsOutsideTheGridGrabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void cardsOutsideTheGridGrabs()
    {
        ORVANE_GRABS_FOLDER(folder, "grid");
        QFETCH(bool, dark);
        GridApp app(Config{});
        app.container.notifier(themeSettingProvider).update([dark](const ThemeProps &props) {
            return props.copyWith(
                [dark](ThemeProps &next) { next.themeMode = dark ? ThemeMode::dark : ThemeMode::light; });
        });
        QWidget host;
        host.setAutoFillBackground(true);
        auto *grid = new GridLayout(8, 14, 14, &host);
        grid->setContentsMargins(16, 16, 16, 16);
        // Each of the five cards is added with a span of 4.
        grid->addCard(new OutboundModeCard(app.container), 4);
        grid->addCard(new OutboundModeV2Card(app.container), 4);
        grid->addCard(QuickSettingCard::tunButton(app.container), 4);
        grid->addCard(QuickSettingCard::systemProxyButton(app.container), 4);
        grid->addCard(QuickSettingCard::vpnButton(app.container), 4);
        host.resize(600, 420);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Waits for each tab bar's thumb to stop moving so the grab shows it at rest.
        for (const CommonTabBar *tabBar : host.findChildren<CommonTabBar *>())
            QTRY_VERIFY(!tabBar->isThumbMoving()); // the thumb settles
        host.grab().save(QStringLiteral("%1/other_cards_%2.png").arg(folder).arg(dark ? "dark" : "light"));
    }

private:
    static QList<DashboardWidget> effectiveDashboardWidgetsOfDefaults();
};

// The default list is found by opening a grid over a default config in a GridApp of its own, which
// detaches the controller again before it returns.
QList<DashboardWidget> DashboardGridTest::effectiveDashboardWidgetsOfDefaults()
{
    GridApp app(Config{});
    return app.open(800)->shownCards();
}

ORVANE_QTEST_MAIN(tst_dashboard_grid, DashboardGridTest)

#include "tst_dashboard_grid.moc"
