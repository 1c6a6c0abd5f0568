#include "screens/shell/home_page.h"

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/system_controller_ext.h"
#include "enum/enum_table.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/layout_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/account/profile_view.h"
#include "screens/customer_service/customer_service_page.h"
#include "screens/dashboard/dashboard_view.h"
#include "screens/dashboard/glow_power_button.h"
#include "screens/logs/logs_view.h"
#include "screens/purchase/purchase_view.h"
#include "screens/resources/resources_view.h"
#include "screens/shell/app_sidebar_container.h"
#include "screens/shell/fade_cover.h"
#include "screens/shell/home_bottom_bar.h"
#include "screens/shell/navigation_selection.h"
#include "screens/shell/page_slide.h"
#include "screens/shell/placeholder_page.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Alt+Left and the system's back key. Escape is no back request: it only closes what lies on top.
bool isBackKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) || event->key() == Qt::Key_Back;
}

bool isEscape(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
}

QString packageVersion()
{
    return globalState().packageInfo ? globalState().packageInfo->version : QString();
}

} // namespace

HomePage::HomePage(QWidget *parent) : HomePage(appRef(), parent) {}

HomePage::HomePage(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("homePage"));
    setFocusPolicy(Qt::StrongFocus);

    // Outer widgets first, and every child made in its place: with the application's style sheet each widget of a
    // subtree moved to another parent is styled again, which made the first frame slow.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("homeContent"));
    m_content->setAutoFillBackground(true);
    m_sidebar = new AppSidebarContainer(m_content, container, packageVersion(), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sidebar);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageArea = new QStackedWidget(m_content);
    m_pageArea->setObjectName(QStringLiteral("homePageArea"));
    column->addWidget(m_pageArea, 1);
    m_bottomBar = new HomeBottomBar(m_content);
    m_bottomBar->setOnSelected([this](PageLabel label) { selectNavigationItem(m_container, label); });
    column->addWidget(m_bottomBar);

    // Built with the shell and never removed, so the chat keeps its conversation while hidden; it starts loading
    // only when first shown.
    m_overlay = new QWidget(m_content);
    m_overlay->setObjectName(QStringLiteral("customerServiceOverlay"));
    m_overlay->setAutoFillBackground(true);
    m_customerService = new CustomerServicePage([this] { closeCustomerService(); }, m_overlay);
    auto *overlayLayout = new QVBoxLayout(m_overlay);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->addWidget(m_customerService);
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->hide();
    m_fadeCover = new FadeCover(m_content);
    m_fadeCover->hide();
    m_overlayFade.setDuration(kOverlayFadeMs);
    connect(&m_overlayFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOverlayOpacity(value.toDouble()); });
    connect(&m_overlayFade, &QVariantAnimation::finished, this, [this] {
        m_fadeCover->hide();
        m_fadeCover->setPicture(QPixmap());
        if (m_overlayOpacity == 0)
            m_overlay->hide();
        Q_EMIT overlayFadeFinished();
    });
    m_content->installEventFilter(this);

    connect(&Theme::current(), &Theme::changed, this, &HomePage::restyle);
    restyle();

    m_subscriptions.push_back(container.listen(
        navigationStateProvider, [this](const NavigationState &state) { applyNavigationState(state); },
        FireImmediately::yes));
    m_subscriptions.push_back(container.listen(
        customerServiceVisibleProvider, [this](bool visible) { fadeOverlay(visible); }, FireImmediately::yes));
}

void HomePage::restyle()
{
    const ColorScheme &scheme = Theme::current().scheme();
    for (QWidget *surface : {m_content, m_overlay}) {
        QPalette colours = surface->palette();
        colours.setColor(QPalette::Window, scheme.surface);
        surface->setPalette(colours);
    }
}

void HomePage::applyNavigationState(const NavigationState &state)
{
    m_state = state;
    m_sidebar->setNavigationState(state);
    const bool mobile = state.viewMode == ViewMode::mobile;
    m_bottomBar->setVisible(mobile && !state.navigationItems.isEmpty());
    m_bottomBar->setItems(state.navigationItems, state.currentIndex());
    if (state.navigationItems.isEmpty()) {
        m_shownLabel.reset();
        return;
    }
    const bool known = std::any_of(state.navigationItems.begin(), state.navigationItems.end(),
                                   [&state](const NavigationItem &item) { return item.label == state.pageLabel; });
    if (!known) {
        // A page no longer offered (the logs entry when the window narrows): the first entry takes its place.
        const PageLabel first = state.navigationItems.first().label;
        showPage(first);
        QTimer::singleShot(0, this, [this, first] { m_container.notifier(currentPageLabelProvider).setState(first); });
        return;
    }
    showPage(state.pageLabel);
}

void HomePage::showPage(PageLabel label)
{
    Navigator *navigator = pageNavigator(label);
    QWidget *leaving = m_pageArea->currentWidget();
    const bool slide = leaving && leaving != navigator && m_pageArea->isVisible() && m_state &&
                       m_state->viewMode == ViewMode::mobile && m_container.read(appSettingProvider).isAnimateToPage;
    const auto indexOf = [this](std::optional<PageLabel> shown) {
        if (!shown || !m_state)
            return -1;
        for (int index = 0; index < m_state->navigationItems.size(); ++index) {
            if (m_state->navigationItems[index].label == *shown)
                return index;
        }
        return -1;
    };
    const bool forward = indexOf(label) >= indexOf(m_shownLabel);
    const QPixmap leavingShot = slide ? leaving->grab() : QPixmap();
    m_pageArea->setCurrentWidget(navigator);
    m_shownLabel = label;
    if (slide) {
        delete m_slide;
        m_slide = new PageSlide(m_pageArea, leavingShot, navigator->grab(), forward);
    }
}

Navigator *HomePage::pageNavigator(PageLabel label)
{
    if (Navigator *built = m_pages.value(int(label)))
        return built;
    auto *navigator = new Navigator([this, label](QWidget *parent) { return buildPage(label, parent); }, m_pageArea,
                                    backBlockWriter(m_container));
    navigator->setObjectName(QStringLiteral("pageNavigator_") + enumName(label));
    navigator->installEventFilter(this);
    m_pageArea->addWidget(navigator);
    m_pages.insert(int(label), navigator);
    return navigator;
}

QWidget *HomePage::buildPage(PageLabel label, QWidget *parent)
{
    switch (label) {
    case PageLabel::dashboard: {
        auto *dashboard = new DashboardView(m_container, parent);
        connect(dashboard, &DashboardView::signedOut, this, &HomePage::signedOut);
        return dashboard;
    }
    case PageLabel::purchase:
        return new PurchaseView(m_container, parent);
    case PageLabel::profile:
        return new ProfileView(m_container, parent);
    case PageLabel::logs:
        return new LogsView(m_container, parent);
    case PageLabel::resources:
        return new ResourcesView(m_container, {}, parent);
    case PageLabel::customerService: {
        // The overlay shows this page; its place in the page area stays empty.
        auto *empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("customerServicePlaceholder"));
        return empty;
    }
    default:
        break;
    }
    // The pages that come with their own screens.
    return new PlaceholderPage(appLocalizations().lookupByName(enumName(label)), parent);
}

Navigator *HomePage::builtPage(PageLabel label) const
{
    return m_pages.value(int(label));
}

void HomePage::setOverlayOpacity(double opacity)
{
    m_overlayOpacity = opacity;
    // Fading in, the cover shows what lay beneath; fading out, the overlay as it was.
    m_fadeCover->setOpacity(m_overlayFadingIn ? 1.0 - opacity : opacity);
}

void HomePage::fadeOverlay(bool visible)
{
    // Hidden (and while fading out) the overlay takes no input: no clicks, no keys, and no focus kept inside it.
    if (!visible && m_overlay->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    m_overlay->setEnabled(visible);
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    m_customerService->setShownInShell(visible);
    const double target = visible ? 1.0 : 0.0;
    if (m_overlayOpacity == target && m_overlayFade.state() != QAbstractAnimation::Running) {
        m_overlay->setVisible(visible);
        return;
    }
    // The overlay itself is shown or hidden at once, never under a graphics effect, which left the chat's web view
    // blank or stale on the window. A picture of what the user saw fades over it instead.
    m_overlayFade.stop();
    m_fadeCover->hide();
    m_fadeCover->setGeometry(m_content->rect());
    if (visible) {
        m_overlay->hide();
        m_fadeCover->setPicture(m_content->grab());
        m_overlay->setGeometry(m_content->rect());
        m_overlay->show();
        m_overlay->raise();
    } else {
        m_fadeCover->setPicture(m_overlay->grab());
        m_overlay->hide();
    }
    m_overlayFadingIn = visible;
    setOverlayOpacity(m_overlayOpacity);
    m_fadeCover->raise();
    m_fadeCover->show();
    m_overlayFade.setStartValue(m_overlayOpacity);
    m_overlayFade.setEndValue(target);
    m_overlayFade.start();
}

void HomePage::closeCustomerService()
{
    m_container.notifier(customerServiceVisibleProvider).setState(false);
    appController().toPage(PageLabel::dashboard);
}

QCoro::Task<void> HomePage::handleBack()
{
    const bool mobile = m_state && m_state->viewMode == ViewMode::mobile;
    if (mobile && m_container.read(customerServiceVisibleProvider)) {
        closeCustomerService();
        co_return;
    }
    Navigator *navigator = m_shownLabel ? m_pages.value(int(*m_shownLabel)) : nullptr;
    if (navigator && navigator->canPop()) {
        co_await navigator->maybePop();
        co_return;
    }
    co_await systemControllerExt().handleBackOrExit();
}

void HomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown after a sign-in or a start (not when the window comes back), the shell takes the keys: typing and Tab
    // start on the dashboard.
    if (!event->spontaneous() && !isAncestorOf(window()->focusWidget()))
        focusDashboard();
}

// The power button when it can be pressed, else the dashboard's first tab stop until the power button can be
// pressed (the account still loading), as long as the user has not moved the focus meanwhile.
void HomePage::focusDashboard()
{
    Navigator *dashboard = m_pages.value(int(PageLabel::dashboard));
    if (!dashboard)
        return setFocus(Qt::OtherFocusReason);
    auto *power = dashboard->findChild<GlowPowerButton *>();
    if (power && power->isVisible() && power->focusPolicy() != Qt::NoFocus)
        return power->setFocus(Qt::OtherFocusReason);
    QWidget *placed = this;
    for (QWidget *next = dashboard->nextInFocusChain(); next != dashboard; next = next->nextInFocusChain()) {
        if (dashboard->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisible() &&
            next->isEnabled()) {
            placed = next;
            break;
        }
    }
    placed->setFocus(Qt::OtherFocusReason);
    if (!power)
        return;
    auto *waiting = new QObject(this);
    connect(power, &GlowPowerButton::enabledStateChanged, waiting,
            [waiting, power, placed = QPointer(placed)](bool enabled) {
                if (!enabled)
                    return;
                if (placed && power->window()->focusWidget() == placed && power->isVisible())
                    power->setFocus(Qt::OtherFocusReason);
                waiting->deleteLater();
            });
}

void HomePage::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event)) {
        // With nothing open the key does nothing: hiding the window is the close request's and Ctrl+W's.
        event->accept();
        if (m_container.read(customerServiceVisibleProvider))
            closeCustomerService();
        return;
    }
    if (!isBackKey(event))
        return QWidget::keyPressEvent(event);
    event->accept();
    QCoro::connect(handleBack(), this, [] {});
}

bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize) {
        m_overlay->setGeometry(m_content->rect());
        m_fadeCover->setGeometry(m_content->rect());
    }
    // Escape on a page under the chat overlay closes the overlay; otherwise the page's navigator takes it (a search
    // or a pushed page closes, nothing else happens).
    if (event->type() == QEvent::KeyPress && isEscape(static_cast<QKeyEvent *>(event)) &&
        qobject_cast<Navigator *>(watched) && m_container.read(customerServiceVisibleProvider)) {
        closeCustomerService();
        return true;
    }
    // A back request that the page's navigator cannot take itself (nothing pushed) is the home shell's.
    if (event->type() == QEvent::KeyPress && isBackKey(static_cast<QKeyEvent *>(event))) {
        auto *navigator = qobject_cast<Navigator *>(watched);
        if (navigator && !navigator->canPop()) {
            QCoro::connect(handleBack(), this, [] {});
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
