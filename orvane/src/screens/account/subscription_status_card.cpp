/*
 * Builds the dashboard card that leads to the purchase page and keeps it in step with the cached
 * account. computeState classes the plan from the subscription and the current time. refresh reads
 * the snapshot, sets the title, text and button label for the three states that call for a
 * purchase, and shows the card only in those states and only once a snapshot exists.
 */
#include "screens/account/subscription_status_card.h"

#include "app/app_controller.h"
#include "providers/bff_refresh.h"
#include "providers/provider_container.h"
#include "screens/common/themed_label.h"
#include "services/bff_expiry.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Shared by the surface's click and the button, so both lead to the same page.
void goPurchase()
{
    appController().toPage(PageLabel::purchase);
}

// The card's surface: the low surface container with a thin outline, taking clicks anywhere.
class CallCard : public QWidget
{
public:
    explicit CallCard(QWidget *parent) : QWidget(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Repaints on a theme change, since paintEvent reads its colours from the current scheme
        // on every paint.
        QObject::connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = Theme::current().scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(scheme.outlineVariant, 1));
        painter.setBrush(scheme.surfaceContainerLow);
        // Inset by half a pixel so the 1-pixel outline falls on whole pixels and is not clipped at
        // the widget's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Theme::kCardRadius, Theme::kCardRadius);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a release inside the card counts: pressing and dragging out before letting go leads
        // nowhere.
        if (rect().contains(event->position().toPoint()))
            goPurchase();
    }
};

} // namespace

SubscriptionStatusCard::SubscriptionStatusCard(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("subscriptionStatusCard"));
    auto *card = new CallCard(this);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new ThemedLabel(
        QString(), TypeRole::titleMedium, [](const ColorScheme &scheme) { return scheme.onSurface; }, card);
    title->setWeight(QFont::Bold);
    title->setObjectName(QStringLiteral("subscriptionCardTitle"));
    m_title = title;
    m_text = new ThemedLabel(
        QString(), TypeRole::bodySmall, [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; }, card);
    m_text->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_text);
    row->addLayout(texts, 1);
    m_button = new CommonButton(QString(), CommonButton::Kind::filled, card);
    m_button->setObjectName(QStringLiteral("subscriptionCardButton"));
    connect(m_button, &QAbstractButton::clicked, this, goPurchase);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    // Every change of the cached account reruns refresh; the direct call after it sets the card
    // from the value already cached.
    m_snapshot = container.listen(bffMeCacheProvider, [this](const auto &...) { refresh(); });
    refresh();
}

SubState SubscriptionStatusCard::computeState(const std::optional<BffSubscription> &subscription, const QDateTime &now)
{
    // An empty plan id counts as no plan, even when a subscription record is present.
    if (!subscription || subscription->planId.isEmpty())
        return SubState::notSubscribed;
    const std::optional<QDateTime> expiry = parseBffExpiresAt(subscription->expiresAt);
    const qint64 limit = subscription->trafficLimitBytes;
    // Expiry is tested before traffic, so a lapsed plan that has also used up its traffic shows as
    // expired.
    if (expiry && *expiry < now)
        return SubState::expired;
    // A limit of 0 means no limit; otherwise, e.g. limit 100 and used 100 leaves 0, which is below
    // 1, so the plan is out of data.
    if (limit > 0 && limit - subscription->trafficUsedBytes < 1)
        return SubState::outOfData;
    if (expiry) {
        // Whole days, truncated: 29.9 days ahead gives 29 and counts as ending soon, while 30.5
        // days gives 30 and counts as normal.
        const qint64 days = now.secsTo(*expiry) / 86400;
        if (days >= 0 && days < 30)
            return SubState::soonExpire;
    }
    return SubState::normal;
}

void SubscriptionStatusCard::refresh()
{
    const std::optional<BffMeResponse> snapshot = m_container.read(bffMeCacheProvider);
    m_state = computeState(snapshot ? snapshot->subscription : std::nullopt, QDateTime::currentDateTime());
    switch (m_state) {
    case SubState::expired:
        m_title->setText(QStringLiteral("订阅已过期"));
        m_text->setText(QStringLiteral("立即续费以恢复连接，支持原套餐折抵"));
        m_button->setText(QStringLiteral("立即续费"));
        break;
    case SubState::outOfData:
        m_title->setText(QStringLiteral("流量已耗尽，连接受限"));
        m_text->setText(QStringLiteral("请购买新套餐或流量重置包，即刻恢复极速"));
        m_button->setText(QStringLiteral("补充流量"));
        break;
    case SubState::notSubscribed:
        m_title->setText(QStringLiteral("您尚未购买订阅"));
        m_text->setText(QStringLiteral("Tamsk联通，云端无界。"));
        m_button->setText(QStringLiteral("立即选购"));
        break;
    case SubState::soonExpire:
    // These states keep whatever texts were set last, since the card is hidden for them below.
    case SubState::normal:
        break;
    }
    // The new label can change the button's size hint, so the layout has to measure it again.
    m_button->updateGeometry();
    // Before the account has arrived nothing is known of its plan: no call to buy one while it loads.
    setVisible(snapshot.has_value() &&
               (m_state == SubState::expired || m_state == SubState::outOfData || m_state == SubState::notSubscribed));
}
