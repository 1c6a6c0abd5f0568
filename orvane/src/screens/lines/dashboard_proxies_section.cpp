/*
 * Builds the dashboard's line section widget: a header with two SectionActionButtons, a message
 * label, and a ProxyCardGrid over a ProxyListModel. Taps on a card's body or its delay place go to
 * the ProxyCard helpers, and the header buttons start a full delay test or a manual refresh.
 * showBody picks between the message and the grid from the core status, the model's group and
 * m_refreshing. It runs again whenever the group, the core status or the refresh state changes.
 * onRefreshRoutes brackets a guarded coroutine with the controller's begin and end of a manual
 * refresh. The coroutine fetches and imports the account's configuration and reports the result as
 * a notice.
 */
#include "screens/lines/dashboard_proxies_section.h"

#include "app/app_controller.h"
#include "app/bff_config_import.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/throw_trace.h"
#include "common/common_print.h"
#include "common/error_text.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/auth/backend_call.h"
#include "screens/lines/proxy_card.h"
#include "screens/lines/proxy_card_delegate.h"
#include "screens/lines/proxy_card_grid.h"
#include "screens/lines/proxy_list_model.h"
#include "services/bff_service.h"
#include "widgets/empty_states.h"
#include "widgets/focus_ring.h"
#include "widgets/press_button.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr char16_t refreshIcon = 0xE5D5;
constexpr char16_t speedIcon = 0xE9E4;
constexpr double actionIconSize = 20;
constexpr std::chrono::seconds noticeDuration{2};

// The account's configuration fetched and imported, without a message of the import's own; whether it took.
QCoro::Task<bool> fetchAndImportLines()
{
    const QString text = co_await BffService::instance()->fetchKelvoConfig();
    co_return co_await CoreControllerExt::importBffConfigInBackground(text, false);
}

} // namespace

// A header action: a 20-unit icon (or, while busy, a progress circle in its place) and a label, in the primary
// colour; the focus ring while the keyboard has brought the focus to it.
class SectionActionButton : public PressButton
{
public:
    // The loading circle is a child placed where the icon is drawn, hidden until setBusy(true).
    // The theme hook calls updateGeometry because sizeHint depends on the theme's label font.
    SectionActionButton(char16_t icon, const QString &text, QWidget *parent)
        : PressButton(parent), m_icon(icon), m_loading(new CommonCircleLoading(this))
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        FocusRing::track(this);
        m_loading->setGeometry(0, 0, int(actionIconSize), int(actionIconSize));
        m_loading->hide();
        connect(&Theme::current(), &Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }

    // While busy, paintEvent draws neither the icon nor the hover layer, so the loading circle
    // stands alone in the icon's place.
    void setBusy(bool busy)
    {
        m_busy = busy;
        m_loading->setVisible(busy);
        update();
    }
    bool isBusy() const
    {
        return m_busy;
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(labelFont());
        // The width is icon 20 + gap 4 + text + 8, and the height is the larger of 20 and the font
        // height, plus 8. For a label 60 wide with an 18-high font, that gives 92 × 28.
        return {int(actionIconSize) + 4 + metrics.horizontalAdvance(text()) + 8,
                std::max(int(actionIconSize), metrics.height()) + 8};
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // This keeps the circle at x 4 and vertically centred, the same square in which paintEvent
        // draws the icon.
        m_loading->move(4, (height() - int(actionIconSize)) / 2);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = Theme::current().scheme().primary;
        if (underMouse() && !m_busy) {
            QColor layer = primary;
            // A slightly stronger layer (alpha 26 rather than 20) marks a press while the mouse is
            // over the button.
            layer.setAlpha(isDown() ? 26 : 20);
            painter.setPen(Qt::NoPen);
            painter.setBrush(layer);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        painter.setPen(primary);
        if (!m_busy) {
            painter.setFont(Theme::iconFont(actionIconSize));
            painter.drawText(QRectF(4, (height() - actionIconSize) / 2, actionIconSize, actionIconSize),
                             Qt::AlignCenter, QString(QChar(m_icon)));
        }
        painter.setFont(labelFont());
        // The label starts at x 28, after the 4 margin, the 20 icon and a 4 gap.
        painter.drawText(QRectF(4 + actionIconSize + 4, 0, width() - actionIconSize - 8, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        if (FocusRing::shown(this))
            FocusRing::paint(painter, QRectF(rect()), 8);
    }

private:
    static QFont labelFont()
    {
        return Theme::current().text(TypeRole::labelLarge).font;
    }

    char16_t m_icon;
    CommonCircleLoading *m_loading;
    bool m_busy = false;
};

DashboardProxiesSection::DashboardProxiesSection(QWidget *parent)
    : QWidget(parent), m_model(new ProxyListModel(appRef(), this)), m_title(new QLabel(QStringLiteral("线路节点"))),
      m_refreshButton(new SectionActionButton(refreshIcon, QStringLiteral("刷新线路"), this)),
      m_delayTestButton(new SectionActionButton(speedIcon, appLocalizations().delayTest(), this)),
      m_message(new QLabel), m_grid(new ProxyCardGrid(m_model))
{
    setObjectName(QStringLiteral("dashboardProxiesSection"));
    // Opaque on the page's uniform surface: a scroll then moves the painted section and paints only the rows it
    // brings into sight, instead of every card in sight on each step.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_title->setObjectName(QStringLiteral("linesTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_refreshButton->setObjectName(QStringLiteral("refreshLinesButton"));
    m_delayTestButton->setObjectName(QStringLiteral("delayTestButton"));
    m_message->setObjectName(QStringLiteral("linesMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_refreshButton);
    header->addSpacing(12);
    header->addWidget(m_delayTestButton);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(header);
    column->addWidget(m_message);
    column->addWidget(m_grid);

    connect(m_refreshButton, &QAbstractButton::clicked, this, &DashboardProxiesSection::onRefreshRoutes);
    connect(m_delayTestButton, &QAbstractButton::clicked, this, &DashboardProxiesSection::testAll);
    connect(m_model, &ProxyListModel::groupChanged, this, &DashboardProxiesSection::showBody);
    // Taps are ignored while the model has no group. The tapped row is mapped to its proxy through
    // the model, and the model's current choice is passed along so a tap can be recognised as a
    // repeat.
    connect(m_grid->delegate(), &ProxyCardDelegate::cardTapped, this, [this](const QModelIndex &index) {
        if (m_model->group())
            ProxyCard::changeProxy(*m_model->group(), m_model->chosen(), m_model->proxyAt(index.row()).name);
    });
    connect(m_grid->delegate(), &ProxyCardDelegate::delayTapped, this, [this](const QModelIndex &index) {
        if (m_model->group())
            runGuarded(ProxyCard::proxyDelayTest(m_model->proxyAt(index.row()), m_model->group()->testUrl));
    });
    connect(&Theme::current(), &Theme::changed, this, &DashboardProxiesSection::retheme);

    ProviderContainer &container = appRef();
    m_subscriptions.push_back(container.listen(coreStatusProvider, [this](CoreStatus) { showBody(); }));
    m_subscriptions.push_back(
        container.listen(proxiesStyleSettingProvider, [this](const ProxiesStyleProps &) { applyStyle(); }));
    // The subscriptions above react only to later changes, so the theme, the card style and the
    // body are applied once here to start from the current state.
    retheme();
    applyStyle();
    showBody();
}

DashboardProxiesSection::~DashboardProxiesSection() = default;

void DashboardProxiesSection::showBody()
{
    // While the section's own refresh runs, a connecting core does not swap the grid for the
    // startup message. Connecting and not refreshing shows the startup text; no group shows the
    // empty text; otherwise the grid is shown.
    const bool connecting = appRef().read(coreStatusProvider) == CoreStatus::connecting && !m_refreshing;
    const bool hasGroup = m_model->group().has_value();
    // A full delay test needs a group, so the button is hidden without one.
    m_delayTestButton->setVisible(hasGroup);
    if (connecting)
        m_message->setText(QStringLiteral("内核启动中，请稍候…"));
    else if (!hasGroup)
        m_message->setText(QStringLiteral("暂无线路节点"));
    m_message->setVisible(connecting || !hasGroup);
    m_grid->setVisible(!connecting && hasGroup);
}

void DashboardProxiesSection::applyStyle()
{
    const ProxiesStyleProps style = appRef().read(proxiesStyleSettingProvider);
    m_grid->setStyle(style.cardType, style.layout);
}

void DashboardProxiesSection::retheme()
{
    const ColorScheme &scheme = Theme::current().scheme();
    m_title->setFont(Theme::current().text(TypeRole::bodySmall).font);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.primary.name(QColor::HexArgb)));
    m_message->setFont(Theme::current().text(TypeRole::bodyMedium).font);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name(QColor::HexArgb)));
    update();
}

void DashboardProxiesSection::paintEvent(QPaintEvent *event)
{
    // Because the widget sets WA_OpaquePaintEvent, Qt does not clear its background, so the
    // exposed area must be filled with the surface colour here.
    QPainter(this).fillRect(event->rect(), Theme::current().scheme().surface);
}

void DashboardProxiesSection::testAll()
{
    // Without a group the click does nothing. Otherwise every member of the group is tested with
    // the group's test URL.
    if (const std::optional<Group> &group = m_model->group())
        runGuarded(ProxyCard::delayTest(group->all, group->testUrl));
}

void DashboardProxiesSection::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    m_refreshButton->setBusy(refreshing);
    // showBody reads m_refreshing, so the body is decided again as soon as the flag changes.
    showBody();
}

void DashboardProxiesSection::onRefreshRoutes()
{
    // A second click while a refresh runs is dropped, so begin and end of a manual refresh stay
    // paired one to one.
    if (m_refreshing)
        return;
    setRefreshing(true);
    appController().beginManualRefreshRoutes();
    ProxiesControllerExt::clearDelayData();
    // The coroutine takes a QPointer to the section and is called at once with this, so after each
    // await it can tell whether the section has been destroyed.
    runGuarded([](QPointer<DashboardProxiesSection> self) -> QCoro::Task<void> {
        // Where a failure was thrown, for the log.
        const ThrowTrace::Recording throwTrace;
        // A failure of the session-expiry check or of the failure's own handling is passed on after the clean-up.
        std::exception_ptr handlerFailure;
        try {
            const std::optional<BackendOutcome<bool>> refreshed = co_await callBackendFor(self, fetchAndImportLines());
            // A true answer gives the success notice and a false answer the failure notice. With
            // no answer, the failure is logged and reported and the core is reconnected, unless
            // the session was refused; a refused session adds nothing here.
            if (refreshed && refreshed->answer) {
                globalState().showNotifier(*refreshed->answer ? QStringLiteral("线路已更新")
                                                              : QStringLiteral("更新失败，请稍后再试。"),
                                           std::nullopt, noticeDuration);
            } else if (refreshed && !refreshed->sessionRefused) {
                commonPrint().log(QStringLiteral("手动刷新线路失败: ") + errorText(refreshed->error),
                                  LogLevel::warning);
                commonPrint().log(ThrowTrace::of(refreshed->error), LogLevel::warning);
                globalState().showNotifier(QStringLiteral("更新失败，请稍后再试。"), std::nullopt, noticeDuration);
                co_await CoreControllerExt::reconnectCoreIfDisconnected();
            }
        } catch (...) {
            // Every exception is stored instead of leaving the coroutine at once, so the clean-up
            // below still runs.
            handlerFailure = std::current_exception();
        }
        // This runs on every path, even when the section is already gone, so it always pairs with
        // the begin call made before the coroutine started.
        appController().endManualRefreshRoutes();
        // The reconnection may outlast the section as well.
        if (self) {
            self->setRefreshing(false);
            Q_EMIT self->refreshFinished();
        }
        if (handlerFailure)
            std::rethrow_exception(handlerFailure);
    }(this));
}
