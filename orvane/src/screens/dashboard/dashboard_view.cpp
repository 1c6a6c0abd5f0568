/*
 * Builds the dashboard page: an opaque column of cards in a scroll area, placed inside a
 * CommonScaffold whose header holds a logo or title and three chips. The constructor lays
 * everything out once, then subscribes to the providers. Each change calls refreshChips, which
 * sets chip labels, active states and the game-mode action. The account cache also calls
 * refreshLinesSlot, which shows the lines section only while the cached account has a
 * subscription. logout asks for confirmation in a modal dialog, signs out, and emits signedOut if
 * the view still exists.
 */
#include "screens/dashboard/dashboard_view.h"

#include "app/app_controller.h"
#include "app/guarded_zone.h"
#include "app/sign_out.h"
#include "common/num_ext.h"
#include "l10n/app_localizations.h"
#include "models/theme_props.h"
#include "models/view_state.h"
#include "providers/bff_refresh.h"
#include "providers/layout_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "providers/view_mode_providers.h"
#include "screens/account/account_status_card.h"
#include "screens/account/subscription_expiry.h"
#include "screens/account/subscription_status_card.h"
#include "screens/common/themed_label.h"
#include "screens/dashboard/dashboard_center_section.h"
#include "screens/dashboard/dashboard_header_chip.h"
#include "screens/dashboard/dashboard_icons.h"
#include "screens/grid/dashboard_cards.h"
#include "screens/grid/dashboard_grid.h"
#include "screens/lines/dashboard_proxies_section.h"
#include "widgets/cloud_mark.h"
#include "widgets/common_button.h"
#include "widgets/common_dialog.h"
#include "widgets/modal_overlay.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The scrolled column, opaque on the page's uniform surface: a scroll then moves what is painted and paints only
// what it brings into sight.
class DashboardColumn : public QWidget
{
public:
    DashboardColumn()
    {
        // WA_OpaquePaintEvent tells Qt the widget paints every pixel it is asked to, so nothing is
        // cleared first; paintEvent keeps that promise by filling the exposed rect with the
        // surface colour.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).fillRect(event->rect(), Theme::current().scheme().surface);
    }
};

QWidget *gap(double height, QWidget *parent)
{
    auto *space = new QWidget(parent);
    // The height is rounded to the nearest pixel, so 13.6 becomes 14.
    space->setFixedHeight(int(std::lround(height)));
    return space;
}

// The confirmation of the sign-out: true when the user confirms.
QCoro::Task<bool> confirmLogout(QWidget *context)
{
    auto *text = new QLabel(QStringLiteral("退出前请确认密码已记牢。如需修改，请前往「我的」。"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    auto *cancel = new CommonButton(QStringLiteral("取消"), CommonButton::Kind::text);
    cancel->setObjectName(QStringLiteral("logoutCancel"));
    auto *confirm = new CommonButton(QStringLiteral("退出登录"), CommonButton::Kind::filled);
    confirm->setObjectName(QStringLiteral("logoutConfirm"));
    auto *dialog = new CommonDialog(QStringLiteral("确认退出登录"), text, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("logoutDialog"));
    // Each button closes the overlay that holds it with its own result: false for cancel and true
    // for confirm. The button is the connection's context, so the connection ends with the button.
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, [cancel] { ModalOverlay::closeFrom(cancel, false); });
    QObject::connect(confirm, &QAbstractButton::clicked, confirm,
                     [confirm] { ModalOverlay::closeFrom(confirm, true); });
    const QVariant result = co_await showCommonDialog(context, dialog);
    // Anything but a valid true result, such as an invalid variant, counts as not confirmed.
    co_return result.isValid() && result.toBool();
}

} // namespace

// Delegates to the main constructor with the application's container.
DashboardView::DashboardView(QWidget *parent) : DashboardView(appRef(), parent) {}

DashboardView::DashboardView(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("dashboardView"));

    // The frame first and the cards into it, each made in its place: with the application's style sheet every widget
    // of a subtree moved to another parent is styled again.
    auto *content = new DashboardColumn;
    content->setObjectName(QStringLiteral("dashboardColumn"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width and horizontal scrolling is off, so the page only
    // scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the controls; the area follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    // The viewport paints no background of its own; the opaque column covers it.
    scroll->viewport()->setAutoFillBackground(false);

    m_gameMode = new DashboardHeaderChip(DashboardIcons::gamepad, QStringLiteral("游戏增强"), true);
    m_gameMode->setObjectName(QStringLiteral("gameModeChip"));
    m_gameMode->setToolTip(QStringLiteral("点击开启游戏/增强模式"));
    m_darkMode = new DashboardHeaderChip(DashboardIcons::darkMode, QStringLiteral("深色模式"), true);
    m_darkMode->setObjectName(QStringLiteral("darkModeChip"));
    // Its tip names what a tap gives ("浅色模式" while on); assistive technology reads the toggle's state instead,
    // so the description stays that of the chip itself.
    m_darkMode->setAccessibleDescription(QStringLiteral("深色模式"));
    // Dark becomes light and any other mode becomes dark. The theme listener then calls
    // refreshChips, which updates the chip's active state and tip.
    m_darkMode->setOnTap([this] {
        m_container.notifier(themeSettingProvider).update([](const ThemeProps &props) {
            return props.copyWith([](ThemeProps &next) {
                next.themeMode = next.themeMode == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
            });
        });
    });
    m_logout = new DashboardHeaderChip(DashboardIcons::logout, QStringLiteral("退出"), false);
    m_logout->setObjectName(QStringLiteral("logoutChip"));
    m_logout->setToolTip(QStringLiteral("退出登录"));
    // The tap starts the logout coroutine and hands it to runGuarded; the tap does not wait for it
    // to finish.
    m_logout->setOnTap([this] { runGuarded(logout()); });

    m_mobileTitle = new ThemedLabel(appLocalizations().lookupByName(QStringLiteral("dashboard")), TypeRole::titleLarge,
                                    [](const ColorScheme &scheme) { return scheme.onSurface; });
    m_mobileTitle->setObjectName(QStringLiteral("dashboardMobileTitle"));
    m_logo = new CloudMark(40);
    m_logo->setObjectName(QStringLiteral("dashboardLogo"));
    auto *titleBox = new QWidget;
    auto *titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_logo);
    titleRow->addWidget(m_mobileTitle, 1);
    // The title box holds the logo and the mobile title; the three chips are the header's actions.
    m_scaffold = new CommonScaffold(
        scroll, {.title = QString(), .titleWidget = titleBox, .actions = {m_gameMode, m_darkMode, m_logout}}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(0);
    auto *account = new TamskCloudStatusCard(container, content);
    column->addWidget(account);
    QWidget *accountGap = gap(NumExt::mAp(14), content);
    column->addWidget(accountGap);
    // The gap goes with the account card when the card gives up its place.
    accountGap->setVisible(account->takesSpace());
    // Later changes reach the gap through spaceTaken, which sets its visibility directly.
    connect(account, &TamskCloudStatusCard::spaceTaken, accountGap, &QWidget::setVisible);
    column->addWidget(new SubscriptionStatusCard(container, content));
    column->addWidget(gap(4, content));
    column->addWidget(new DashboardCenterSection(container, content));
    m_linesGap = gap(NumExt::mAp(14), content);
    column->addWidget(m_linesGap);
    m_linesSection = new DashboardProxiesSection(content);
    column->addWidget(m_linesSection);
    // The card grid of the edit mode; nothing opens that mode yet.
    auto *gridSlot = new QWidget(content);
    gridSlot->setObjectName(QStringLiteral("dashboardGridSlot"));
    auto *gridBox = new QVBoxLayout(gridSlot);
    gridBox->setContentsMargins(0, 0, 0, 0);
    gridBox->addWidget(new DashboardGrid(container, gridSlot));
    gridSlot->hide();
    column->addWidget(gridSlot);
    column->addStretch(1);

    // The generic lambda ignores whatever the provider passes, so every listener simply reads all
    // chip inputs again.
    const auto chips = [this](const auto &...) { refreshChips(); };
    m_subscriptions.push_back(container.listen(patchKelvoConfigProvider, chips));
    m_subscriptions.push_back(container.listen(themeSettingProvider, chips));
    // The account cache drives three things: the game-mode chip, whose action depends on expiry,
    // the other chips, and the visibility of the lines slot.
    m_subscriptions.push_back(container.listen(bffMeCacheProvider, [this](const auto &...) {
        refreshChips();
        refreshLinesSlot();
    }));
    m_subscriptions.push_back(container.listen(isMobileViewProvider, chips));
    // Kept alive while the page shows: the grid's inputs.
    m_subscriptions.push_back(container.listen(dashboardStateProvider, [](const auto &...) {}));
    // The current state is applied here once, so the page is correct before any provider changes.
    refreshChips();
    refreshLinesSlot();
}

QList<DashboardWidget> DashboardView::effectiveCards() const
{
    return effectiveDashboardWidgets(m_container.read(dashboardStateProvider).dashboardWidgets);
}

void DashboardView::refreshChips()
{
    const bool mobile = m_container.read(isMobileViewProvider);
    // The mobile view shows the mark in the title's place, the title text only when the mark cannot be drawn.
    // Outside it the header has no title; the empty box keeps the actions at the end.
    const bool logo = mobile && CloudMark::isDrawable();
    m_logo->setVisible(logo);
    m_mobileTitle->setText(mobile && !logo ? appLocalizations().lookupByName(QStringLiteral("dashboard")) : QString());
    // In the mobile view labels are hidden, so each chip shrinks to a circle of its height.
    for (DashboardHeaderChip *chip : {m_gameMode, m_darkMode, m_logout})
        chip->setShowLabel(!mobile);

    const bool tunOn = m_container.read(patchKelvoConfigProvider).tun.enable;
    m_gameMode->setActive(tunOn);
    // An expired subscription clears the tap action, which disables the game-mode chip. The chip
    // still shows the stored tun flag as its active state.
    if (isSubscriptionExpired(m_container.read(bffMeCacheProvider))) {
        m_gameMode->setOnTap({});
    } else {
        m_gameMode->setOnTap([this] {
            // Toggles tun.enable through the patch provider; that provider's listener then calls
            // refreshChips, which updates the chip.
            m_container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
                return patch.copyWith([](KelvoConfig &next) { next.tun.enable = !next.tun.enable; });
            });
        });
    }
    const bool dark = m_container.read(themeSettingProvider).themeMode == ThemeMode::dark;
    m_darkMode->setActive(dark);
    // The tip names the mode a tap switches to.
    m_darkMode->setToolTip(dark ? QStringLiteral("浅色模式") : QStringLiteral("深色模式"));
}

void DashboardView::refreshLinesSlot()
{
    const std::optional<BffMeResponse> snapshot = m_container.read(bffMeCacheProvider);
    // The section shows only when a snapshot is cached and that snapshot has a subscription; with
    // no cache, both the gap and the section are hidden.
    const bool shown = snapshot && snapshot->subscription;
    m_linesGap->setVisible(shown);
    m_linesSection->setVisible(shown);
}

QCoro::Task<void> DashboardView::logout()
{
    // The QPointer notices if the view is destroyed while the dialog is open or while sign-out
    // runs.
    QPointer<DashboardView> alive(this);
    const bool confirmed = co_await confirmLogout(this);
    // A cancelled dialog, or a view destroyed while it was open, ends the flow before anything is
    // signed out.
    if (!confirmed || !alive)
        co_return;
    // The pointer is checked again when signOut calls back, because the view may be gone by then.
    std::function<void()> returnToSignIn = [alive] {
        if (alive)
            Q_EMIT alive->signedOut();
    };
    co_await signOut(std::move(returnToSignIn));
}
