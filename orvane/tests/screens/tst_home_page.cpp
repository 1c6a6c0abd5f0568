// The home shell: the side bar on a wide window and the bottom bar up to 600 pixels, pages built on their first
// visit and kept, the customer-service overlay's fade, a page no longer offered giving way to the dashboard, back
// requests, Escape closing only what lies on top, the keyboard on the side bar, what assistive technology reads on
// the dashboard, every text's contrast after a live change of theme, seed colour or pure black and every text
// following a live text scale, and grabs of the shell in both themes at 400 and 1,200 pixels.

#include "app/app_controller.h"
#include "app/proxy_client.h"
#include "app/system_controller_ext.h"
#include "bff_test_support.h"
#include "fixture_backend_process.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "manager/theme_manager.h"
#include "manager/window_service.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/account/account_status_card.h"
#include "screens/customer_service/customer_service_page.h"
#include "screens/dashboard/glow_power_button.h"
#include "screens/purchase/purchase_view.h"
#include "screens/shell/home_bottom_bar.h"
#include "screens/shell/home_page.h"
#include "support/accessibility_tree.h"
#include "support/contrast.h"
#include "support/grabs.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The least a text may stand out from what is painted under it: the floor of every text role of the scheme
// (muted and secondary texts included), disabled texts aside.
constexpr double kLeastTextContrast = 3.0;

// Each visible text of the window that stands out less than kLeastTextContrast, read from a grab of the whole window:
// in the text's box the commonest colour is taken as what lies under it and the colour farthest from that as the
// text's own.
// How far the text in `box` of the grab stands out: the commonest colour of the box is taken as what lies under it
// and the colour farthest from that as the text's own.
std::pair<double, QRgb> standOut(const QImage &image, const QRect &box)
{
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    }
    QRgb under = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            under = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(it.key()), QColor(under)));
    return {best, under};
}

// Each visible text of the window (labels, buttons, the entries of item views) that stands out less than
// kLeastTextContrast, read from a grab of the whole window.
QStringList faintTexts(QWidget *window)
{
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStringList faint;
    const auto check = [&](QWidget *on, const QRect &local, const QString &text, const char *kind) {
        const QRect box = QRect(on->mapTo(window, local.topLeft()), local.size()).intersected(image.rect());
        if (box.width() < 4 || box.height() < 4)
            return;
        const auto [ratio, under] = standOut(image, box);
        if (ratio < kLeastTextContrast) {
            faint << QStringLiteral("%1 \"%2\" %3:1 on #%4")
                         .arg(QString::fromLatin1(kind), text.left(20))
                         .arg(ratio, 0, 'f', 2)
                         .arg(under, 6, 16, QLatin1Char('0'));
        }
    };
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            QWidget *viewport = view->viewport();
            const QRect shown = viewport->visibleRegion().boundingRect();
            for (int row = 0; view->model() && row < view->model()->rowCount(); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                const QString text = index.data(Qt::DisplayRole).toString();
                // The text of the entry, right of its icon.
                const int icon = index.data(Qt::DecorationRole).isNull() ? 0 : view->iconSize().width() + 16;
                if (!text.trimmed().isEmpty())
                    check(viewport, view->visualRect(index).adjusted(icon, 0, 0, 0).intersected(shown), text, "entry");
            }
            continue;
        }
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        if (!text.trimmed().isEmpty())
            check(widget, widget->visibleRegion().boundingRect(), text, widget->metaObject()->className());
    }
    return faint;
}

} // namespace

class HomePageTest : public QObject
{
    Q_OBJECT

private:
    BffTestStores m_stores;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<HomePage> m_home;
    SystemServices m_savedServices;
    std::vector<Subscription> m_watching;

    void open(int width)
    {
        setWidth(width);
        m_home = std::make_unique<HomePage>(*m_container, nullptr);
        m_home->resize(width, 760);
        m_home->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_home.get()));
    }

    // What the root does on every resize of the window.
    void setWidth(int width)
    {
        m_container->notifier(viewSizeProvider).setState(ViewSize{double(width), 760});
        if (m_home)
            m_home->resize(width, 760);
    }

    QListWidget *rail() const
    {
        return m_home->findChild<QListWidget *>(QStringLiteral("navigationRail"));
    }

    void clickRail(PageLabel label)
    {
        QListWidget *list = rail();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toInt() == int(label)) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
                return;
            }
        }
        QFAIL("no such entry");
    }

    void updateTheme(const std::function<void(ThemeProps &)> &change)
    {
        m_container->notifier(themeSettingProvider).update([&change](const ThemeProps &props) {
            return props.copyWith(change);
        });
    }

    HomeBottomBar *bottomBar() const
    {
        return m_home->findChild<HomeBottomBar *>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        setProxyClient(nullptr);
        // No backend answers here: the account card shows what it shows without one.
        m_stores =
            resetBffClientState(endpointsOf(QStringLiteral("http://127.0.0.1:%1").arg(test_ports::freeLoopbackPort())));
        m_savedServices = systemControllerExt().services();
    }

    void init()
    {
        m_container = std::make_unique<ProviderContainer>();
        appController().setContainer(m_container.get());
        m_theme = std::make_unique<ThemeManager>(*m_container, false);
        m_watching.push_back(m_container->listen(appSettingProvider, [](const AppSettingProps &) {}));
    }

    void cleanup()
    {
        systemControllerExt().services() = m_savedServices;
        // The purchase page's load asks a backend that does not answer here; it ends before the page goes, so that
        // no request of this test is cut off at the end of the program.
        if (QWidget *loading = m_home ? m_home->findChild<QWidget *>(QStringLiteral("purchaseLoading")) : nullptr)
            QTRY_VERIFY(loading->isHidden());
        m_home.reset();
        m_theme.reset();
        m_watching.clear();
        appController().detach();
        m_container.reset();
    }

    void aWideWindowBuildsOnlyTheDashboard()
    {
        open(1200);
        QVERIFY(m_home->findChild<QWidget *>(QStringLiteral("sidebar"))->isVisible());
        QVERIFY(!bottomBar()->isVisible());
        QCOMPARE(rail()->count(), 4);
        QCOMPARE(rail()->item(1)->text(), QStringLiteral("订阅"));
        QCOMPARE(m_home->builtPageCount(), 1);
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::dashboard));
        QVERIFY(m_home->findChild<QWidget *>(QStringLiteral("dashboardView")));
    }

    // Shown, the shell takes the keys on the dashboard: on the power button when it can be pressed.
    void theDashboardTakesTheFocusWhenShown_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("side bar") << 1200;
        QTest::newRow("bottom bar") << 400;
    }

    void theDashboardTakesTheFocusWhenShown()
    {
        QFETCH(int, width);
        open(width);
        QWidget *focused = m_home->focusWidget();
        QVERIFY(focused);
        QVERIFY(m_home->findChild<QWidget *>(QStringLiteral("dashboardView"))->isAncestorOf(focused));
        auto *power = m_home->findChild<GlowPowerButton *>();
        if (power->isEnabledState())
            QCOMPARE(focused, power);
    }

    void aPageIsBuiltOnceAndKept()
    {
        open(1200);
        clickRail(PageLabel::purchase);
        QCOMPARE(m_container->read(currentPageLabelProvider), PageLabel::purchase);
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::purchase));
        Navigator *purchase = m_home->builtPage(PageLabel::purchase);
        QVERIFY(purchase && purchase->isVisible());
        QVERIFY(qobject_cast<PurchaseView *>(purchase->currentPage()));
        clickRail(PageLabel::dashboard);
        clickRail(PageLabel::purchase);
        QCOMPARE(m_home->builtPage(PageLabel::purchase), purchase);
        QCOMPARE(m_home->builtPageCount(), 2);
        QVERIFY(!m_home->builtPage(PageLabel::profile));
    }

    void theCustomerServiceOverlayFadesInAndOut()
    {
        open(1200);
        QWidget *overlay = m_home->customerServiceOverlay();
        QVERIFY(!overlay->isVisible());
        QSignalSpy faded(m_home.get(), &HomePage::overlayFadeFinished);
        clickRail(PageLabel::customerService);
        QVERIFY(m_container->read(customerServiceVisibleProvider));
        QVERIFY(overlay->isVisible());
        QVERIFY(m_home->overlayOpacity() < 1.0);
        // Faded without a graphics effect over the overlay's web view, which would leave it blank on the window.
        for (QWidget *under = overlay; under; under = under->parentWidget())
            QVERIFY(!under->graphicsEffect());
        QVERIFY(faded.wait());
        QCOMPARE(m_home->overlayOpacity(), 1.0);
        QVERIFY(!overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(overlay->geometry(), overlay->parentWidget()->rect());
        auto *field = new QLineEdit(overlay);
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Another entry hides it and shows its page; from then on the overlay keeps no focus and takes no keys.
        clickRail(PageLabel::profile);
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!overlay->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(field, QStringLiteral("typed"));
        QVERIFY(field->text().isEmpty());
        field->setFocus();
        QVERIFY(!field->hasFocus());
        QVERIFY(faded.wait());
        QCOMPARE(m_home->overlayOpacity(), 0.0);
        QVERIFY(!overlay->isVisible());
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::profile));
        // Its close action hides it and shows the dashboard.
        clickRail(PageLabel::customerService);
        m_home->closeCustomerService();
        QVERIFY(!m_container->read(customerServiceVisibleProvider));
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::dashboard));
    }

    void theLayoutSwitchesAt600()
    {
        open(601);
        QVERIFY(!bottomBar()->isVisible());
        QVERIFY(m_home->findChild<QWidget *>(QStringLiteral("sidebar"))->isVisible());
        setWidth(600);
        QVERIFY(bottomBar()->isVisible());
        QVERIFY(!m_home->findChild<QWidget *>(QStringLiteral("sidebar"))->isVisible());
        QCOMPARE(bottomBar()->count(), 4);
        QTRY_COMPARE(m_container->read(sideWidthProvider), 0.0);
        // A destination of the bottom bar does what the side bar's entry does.
        QTest::mouseClick(bottomBar(), Qt::LeftButton, {}, bottomBar()->destinationRect(2).center());
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::profile));
        QCOMPARE(bottomBar()->currentIndex(), 2);
        setWidth(601);
        QVERIFY(!bottomBar()->isVisible());
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::profile));
    }

    void aMobilePageChangeSlidesOnlyWhenAsked()
    {
        open(400);
        QVERIFY(m_container->read(appSettingProvider).isAnimateToPage);
        QTest::mouseClick(bottomBar(), Qt::LeftButton, {}, bottomBar()->destinationRect(1).center());
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::purchase));
        QVERIFY(m_home->isSliding());
        QTRY_VERIFY(!m_home->isSliding());
        m_container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.isAnimateToPage = false; });
        });
        QTest::mouseClick(bottomBar(), Qt::LeftButton, {}, bottomBar()->destinationRect(0).center());
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::dashboard));
        QVERIFY(!m_home->isSliding());
        // The desktop view changes at once.
        m_container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.isAnimateToPage = true; });
        });
        setWidth(1200);
        clickRail(PageLabel::profile);
        QVERIFY(!m_home->isSliding());
    }

    void aPageNoLongerOfferedGivesWayToTheDashboard()
    {
        m_container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.openLogs = true; });
        });
        open(1200);
        QCOMPARE(rail()->count(), 5);
        clickRail(PageLabel::logs);
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::logs));
        setWidth(500);
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::dashboard));
        QTRY_COMPARE(m_container->read(currentPageLabelProvider), PageLabel::dashboard);
    }

    void backPopsThePagesOwnNavigatorFirst()
    {
        open(1200);
        Navigator *dashboard = m_home->builtPage(PageLabel::dashboard);
        auto *detail = new QWidget;
        QCoro::connect(dashboard->push(detail), this, [](QVariant) {});
        QTRY_VERIFY(!dashboard->isAnimating());
        QCOMPARE(dashboard->depth(), 2);
        QTest::keyClick(detail, Qt::Key_Escape);
        QTRY_COMPARE(dashboard->depth(), 1);
        QVERIFY(m_home->isVisible());
    }

    void backWithNothingToPopGoesToBackOrExit()
    {
        open(1200);
        // With a tray and minimise-on-exit (the default), back-or-exit hides the window.
        systemControllerExt().services().window = windowServiceOf(m_home.get());
        systemControllerExt().services().trayShown = [] { return true; };
        QVERIFY(m_container->read(appSettingProvider).minimizeOnExit);
        QTest::keyClick(m_home->builtPage(PageLabel::dashboard)->currentPage(), Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(!m_home->isVisible());
    }

    // Escape closes what lies on top (the chat overlay, a pushed page) and otherwise does nothing: never the
    // back-or-exit that hides the window or quits.
    void escapeClosesOnlyWhatLiesOnTop_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("onTop");
        for (const int width : {400, 1200}) {
            for (const char *onTop : {"nothing", "chat overlay", "pushed page"})
                QTest::addRow("%d, %s", width, onTop) << width << QString::fromLatin1(onTop);
        }
    }

    void escapeClosesOnlyWhatLiesOnTop()
    {
        QFETCH(int, width);
        QFETCH(QString, onTop);
        open(width);
        int hides = 0;
        int exits = 0;
        systemControllerExt().services().window =
            WindowService{.isVisible = [] { return true; }, .show = [] {}, .hide = [&hides] { ++hides; }};
        systemControllerExt().services().trayShown = [] { return true; };
        systemControllerExt().services().exitProcess = [&exits](int) { ++exits; };
        Navigator *dashboard = m_home->builtPage(PageLabel::dashboard);
        QWidget *target = dashboard->currentPage();
        if (onTop == u"chat overlay") {
            m_container->notifier(customerServiceVisibleProvider).setState(true);
            target = m_home->customerServicePage();
        } else if (onTop == u"pushed page") {
            target = new QWidget;
            QCoro::connect(dashboard->push(target), this, [](QVariant) {});
            QTRY_VERIFY(!dashboard->isAnimating());
        }
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!m_container->read(customerServiceVisibleProvider));
        QTRY_COMPARE(dashboard->depth(), 1);
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::dashboard));
        // A second Escape finds nothing left to close.
        QTest::keyClick(dashboard->currentPage(), Qt::Key_Escape);
        QTest::keyClick(m_home.get(), Qt::Key_Escape);
        QCOMPARE(hides, 0);
        QCOMPARE(exits, 0);
        QVERIFY(!systemControllerExt().isExiting());
    }

    // What assistive technology reads on the dashboard: the power button as a toggle with its state, the mode
    // switch as a tab list whose segments carry their selection, the side bar's entries, the chips and actions by
    // their labels.
    void theDashboardReadsAsItLooks()
    {
        open(1200);
        const QList<AccessibleNode> tree = accessibleTree(m_home.get());
        const auto has = [&tree](QAccessible::Role role, const QString &name) {
            const std::optional<AccessibleNode> node = accessibleNode(tree, role, name);
            if (!node)
                qWarning().noquote() << "missing" << name << "among:\n" << describeAccessibleTree(tree);
            return node;
        };
        const std::optional<AccessibleNode> power = has(QAccessible::Button, QStringLiteral("加速"));
        QVERIFY(power);
        auto *button = m_home->findChild<GlowPowerButton *>();
        QVERIFY(power->state.checkable);
        QCOMPARE(bool(power->state.checked), button->status() == GlowPowerButtonStatus::on);
        QCOMPARE(bool(power->state.disabled), !button->isEnabledState());
        const std::optional<AccessibleNode> rule = has(QAccessible::PageTab, QStringLiteral("智能分流"));
        const std::optional<AccessibleNode> global = has(QAccessible::PageTab, QStringLiteral("全域加速"));
        QVERIFY(rule && global);
        QCOMPARE(rule->interface->parent()->role(), QAccessible::PageTabList);
        QVERIFY(rule->state.selectable && rule->state.selected);
        QVERIFY(global->state.selectable && !global->state.selected);
        QVERIFY(global->interface->actionInterface());
        QVERIFY(
            global->interface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        for (const char *entry : {"首页", "订阅", "我的", "客服"})
            QVERIFY(has(QAccessible::ListItem, QString::fromUtf8(entry)));
        for (const char *action : {"退出", "刷新线路"})
            QVERIFY(has(QAccessible::Button, QString::fromUtf8(action)));
        // The highlight chips are toggles (the role that says on or off over AT-SPI) that say whether they are on;
        // the logout chip is a plain button.
        const std::optional<AccessibleNode> dark = has(QAccessible::CheckBox, QStringLiteral("深色模式"));
        QVERIFY(dark && dark->state.checkable);
        QCOMPARE(bool(dark->state.checked), Theme::current().isDark());
        QVERIFY(has(QAccessible::CheckBox, QStringLiteral("游戏增强"))->state.checkable);
        QVERIFY(!has(QAccessible::Button, QStringLiteral("退出"))->state.checkable);
        QCOMPARE(markedUpTexts(tree).join(QLatin1Char('\n')), QString());

        // The chat overlay over it.
        m_container->notifier(customerServiceVisibleProvider).setState(true);
        QTRY_VERIFY(m_home->customerServicePage()->isVisible());
        const QList<AccessibleNode> chat = accessibleTree(m_home->customerServicePage());
        QCOMPARE(unnamedButtons(chat), QStringList());
        QCOMPARE(markedUpTexts(chat).join(QLatin1Char('\n')), QString());
    }

    // The side bar from the keyboard: the focused entry wears the focus ring, the arrows walk the entries and Enter
    // opens the focused one.
    void theSideBarIsWalkedByTheKeyboard()
    {
        open(1200);
        m_home->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_home.get()));
        QListWidget *list = rail();
        // The focus arrives with Tab (the window's activation may have handed it to the list already).
        list->clearFocus();
        list->setFocus(Qt::TabFocusReason);
        const QColor ring = Theme::current().scheme().secondary;
        const auto ringOn = [list, ring](int row) {
            const QRect box = list->visualItemRect(list->item(row));
            const QColor shown = list->viewport()->grab().toImage().pixelColor(box.left() + 1, box.center().y());
            return std::abs(shown.red() - ring.red()) + std::abs(shown.green() - ring.green()) +
                       std::abs(shown.blue() - ring.blue()) <=
                   24;
        };
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(ringOn(0));
        QTest::keyClick(list, Qt::Key_Down);
        QVERIFY(ringOn(1));
        QVERIFY(!ringOn(0));
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::dashboard));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_home->shownLabel(), std::optional(PageLabel::purchase));
    }

    void aMobileBackClosesTheOverlay()
    {
        open(400);
        QTest::mouseClick(bottomBar(), Qt::LeftButton, {}, bottomBar()->destinationRect(3).center());
        QVERIFY(m_container->read(customerServiceVisibleProvider));
        QTest::keyClick(m_home.get(), Qt::Key_Escape);
        QVERIFY(!m_container->read(customerServiceVisibleProvider));
        QCOMPARE(m_container->read(currentPageLabelProvider), PageLabel::dashboard);
        QVERIFY(m_home->isVisible());
    }

    void afterALiveThemeChangeEveryTextStandsOut_data()
    {
        QTest::addColumn<bool>("startDark");
        QTest::addColumn<std::function<void(ThemeProps &)>>("change");
        QTest::newRow("light to dark") << false << std::function([](ThemeProps &p) { p.themeMode = ThemeMode::dark; });
        QTest::newRow("dark to light") << true << std::function([](ThemeProps &p) { p.themeMode = ThemeMode::light; });
        QTest::newRow("new seed, light") << false << std::function([](ThemeProps &p) { p.primaryColor = 0xFF03A9F4; });
        QTest::newRow("new seed, dark") << true << std::function([](ThemeProps &p) { p.primaryColor = 0xFFABD397; });
        QTest::newRow("pure black") << true << std::function([](ThemeProps &p) { p.pureBlack = true; });
    }

    void afterALiveThemeChangeEveryTextStandsOut()
    {
        QFETCH(bool, startDark);
        QFETCH(std::function<void(ThemeProps &)>, change);
        m_container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.openLogs = true; });
        });
        updateTheme([startDark](ThemeProps &p) { p.themeMode = startDark ? ThemeMode::dark : ThemeMode::light; });
        open(1200);
        QTRY_VERIFY(m_home->findChild<TamskCloudStatusCard *>()->tokenKnown().has_value());
        updateTheme(change);
        for (const PageLabel page : {PageLabel::dashboard, PageLabel::purchase, PageLabel::profile, PageLabel::logs}) {
            clickRail(page);
            QTRY_VERIFY2(faintTexts(m_home.get()).isEmpty(),
                         qPrintable(enumName(page) + QStringLiteral(": ") +
                                    faintTexts(m_home.get()).join(QStringLiteral("; "))));
        }
    }

    // The side bar's mark stands out from its tile in both themes, after a live switch as after a start.
    void theBrandMarkStandsOutInBothThemes_data()
    {
        QTest::addColumn<bool>("startDark");
        QTest::newRow("light to dark") << false;
        QTest::newRow("dark to light") << true;
    }

    void theBrandMarkStandsOutInBothThemes()
    {
        QFETCH(bool, startDark);
        updateTheme([startDark](ThemeProps &p) { p.themeMode = startDark ? ThemeMode::dark : ThemeMode::light; });
        open(1200);
        for (const bool dark : {startDark, !startDark}) {
            updateTheme([dark](ThemeProps &p) { p.themeMode = dark ? ThemeMode::dark : ThemeMode::light; });
            QWidget *mark = m_home->findChild<QWidget *>(QStringLiteral("appIcon"));
            QVERIFY(mark && mark->isVisible());
            QCoreApplication::processEvents();
            const QImage image = m_home->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Inside the rounded corners: the tile and the initial only.
            const QRect box = QRect(mark->mapTo(m_home.get(), QPoint(0, 0)), mark->size()).adjusted(6, 6, -6, -6);
            const double ratio = standOut(image, box).first;
            QVERIFY2(ratio >= kLeastTextContrast, qPrintable(QStringLiteral("dark %1: %2:1").arg(dark).arg(ratio)));
        }
    }

    void aLiveTextScaleReachesEveryText()
    {
        m_container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.openLogs = true; });
        });
        open(1200);
        QTRY_VERIFY(m_home->findChild<TamskCloudStatusCard *>()->tokenKnown().has_value());
        // The size of every text on each page (and on the side bar) before the change.
        const QList<PageLabel> pages{PageLabel::dashboard, PageLabel::purchase, PageLabel::profile, PageLabel::logs};
        QList<std::pair<QPointer<QLabel>, int>> before;
        for (const PageLabel page : pages) {
            clickRail(page);
            for (QLabel *label : m_home->findChildren<QLabel *>()) {
                if (label->isVisible() && !label->text().trimmed().isEmpty())
                    before.append({label, QFontInfo(label->font()).pixelSize()});
            }
        }
        QVERIFY(before.size() > 20);
        updateTheme([](ThemeProps &p) { p.textScale = TextScale{.enable = true, .scale = 1.4}; });
        QStringList unchanged;
        for (const auto &[label, size] : before) {
            // Texts a page made anew meanwhile are made at the new scale.
            if (label && QFontInfo(label->font()).pixelSize() <= size)
                unchanged << label->text().left(20);
        }
        QVERIFY2(unchanged.isEmpty(), qPrintable(unchanged.join(QStringLiteral("; "))));
    }

    void grabsOfTheShell_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        for (const int width : {400, 1200}) {
            for (const bool dark : {false, true})
                QTest::addRow("%d %s", width, dark ? "dark" : "light") << width << dark;
        }
    }

    void grabsOfTheShell()
    {
        ORVANE_GRABS_FOLDER(folder, "home-signin");
        QFETCH(int, width);
        QFETCH(bool, dark);
        m_container->notifier(themeSettingProvider).update([dark](const ThemeProps &props) {
            return props.copyWith(
                [dark](ThemeProps &next) { next.themeMode = dark ? ThemeMode::dark : ThemeMode::light; });
        });
        open(width);
        // The account card has found no session and its body has faded in.
        auto *card = m_home->findChild<TamskCloudStatusCard *>();
        QTRY_VERIFY(card->tokenKnown().has_value() && !card->isFading());
        m_home->grab().save(QStringLiteral("%1/shell_%2_%3.png").arg(folder).arg(width).arg(dark ? "dark" : "light"));
    }
};

ORVANE_QTEST_MAIN(tst_home_page, HomePageTest)
#include "tst_home_page.moc"
