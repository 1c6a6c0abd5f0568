/*
 * Shows the signed-in account's plan on a card. The card's header (plan name, status chip,
 * spinner) stays in place, while its body is rebuilt from scratch on each redraw. load() reads the
 * token, then the account, and updates m_snapshot, m_loading, m_tokenKnown and m_error. redraw()
 * derives the header from those fields and calls buildBody(), which picks one of six body kinds
 * through a fixed order of checks and records it in m_bodyKind. A change of kind fades the new
 * body in, and the noPlan kind hides the whole card and emits spaceTaken.
 */
#include "screens/account/account_status_card.h"

#include "app/app_controller.h"
#include "common/common_print.h"
#include "common/secret_store.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/provider_container.h"
#include "screens/account/account_status_rules.h"
#include "screens/auth/backend_call.h"
#include "screens/common/themed_label.h"
#include "screens/developer/developer_view.h"
#include "services/bff_credentials.h"
#include "services/bff_errors.h"
#include "services/bff_expiry.h"
#include "services/bff_service.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/navigator.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A binary unit: 1 GB in the traffic text is 1073741824 bytes, so 3221225472 used bytes print as
// 3.00.
constexpr double kGigabyte = 1024.0 * 1024.0 * 1024.0;

// The status pill: the label in bold label-small on the primary or error container.
class StatusChip : public QLabel
{
public:
    // Restyles on each theme change so the font and text colour follow the theme; the pill's
    // background needs no restyle because paintEvent reads the scheme afresh each time.
    explicit StatusChip(QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("subscriptionStatusChip"));
        setTextFormat(Qt::PlainText);
        setContentsMargins(8, 2, 8, 2);
        QObject::connect(&Theme::current(), &Theme::changed, this, [this] { restyle(); });
        restyle();
    }

    // Text and error flag change together, and restyle() repaints so the background and text
    // colours switch as a pair.
    void setState(const QString &label, bool error)
    {
        setText(label);
        m_error = error;
        restyle();
    }

    bool isError() const
    {
        return m_error;
    }

protected:
    // Fills the pill first, with a radius of half the height so the ends are round, then lets
    // QLabel draw the text over it; the reverse order would paint over the text.
    void paintEvent(QPaintEvent *event) override
    {
        const ColorScheme &scheme = Theme::current().scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_error ? scheme.errorContainer : scheme.primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    void restyle()
    {
        QFont font = Theme::current().text(TypeRole::labelSmall).font;
        font.setWeight(QFont::Bold);
        setFont(font);
        const ColorScheme &scheme = Theme::current().scheme();
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, m_error ? scheme.onErrorContainer : scheme.onPrimaryContainer);
        setPalette(colours);
        update();
    }

    bool m_error = false;
};

// The used share of the traffic: 6 high, the primary colour on the primary container.
class TrafficBar : public QWidget
{
public:
    // The share is fixed at construction: the bar is rebuilt with each body rather than updated,
    // and buildSubscriptionContent clamps the share to 0..1.
    TrafficBar(double share, QWidget *parent) : QWidget(parent), m_share(share)
    {
        setObjectName(QStringLiteral("trafficBar"));
        setFixedHeight(6);
    }

    double share() const
    {
        return m_share;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = Theme::current().scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(scheme.primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        // The used part is drawn over the track from the left, its width being width × share: a
        // 200-wide bar at share 0.3 fills 60. At share 0 only the track shows.
        if (m_share > 0) {
            painter.setBrush(scheme.primary);
            painter.drawRoundedRect(QRectF(0, 0, width() * m_share, height()), 3, 3);
        }
    }

private:
    double m_share;
};

// A small turning circle beside the header while a first load runs.
class SmallProgress : public QWidget
{
public:
    // Loops endlessly (loop count -1) from 0 to 360 over one second, and each value change
    // repaints the arc.
    explicit SmallProgress(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(360.0);
        m_spin.setDuration(1000);
        m_spin.setLoopCount(-1);
        QObject::connect(&m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // The animation runs only while the widget is shown, so a hidden spinner triggers no repaints.
    void showEvent(QShowEvent *) override
    {
        m_spin.start();
    }
    void hideEvent(QHideEvent *) override
    {
        m_spin.stop();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::current().scheme().primary, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt arc angles are in sixteenths of a degree and turn counter-clockwise when positive, so
        // the negated value moves the start clockwise, and the -250 span draws a 250° arc
        // clockwise from it, leaving a gap.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), int(-m_spin.currentValue().toDouble() * 16), -250 * 16);
    }

private:
    QVariantAnimation m_spin;
};

ThemedLabel *mutedText(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(
        text, TypeRole::bodySmall, [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; }, parent);
    label->setWordWrap(true);
    return label;
}

// Each renewal button only switches the app to the purchase page; the button is the connection's
// context, so the connection ends with the button.
CommonButton *purchaseButton(const QString &text, CommonButton::Kind kind, const QString &name, QWidget *parent)
{
    auto *button = new CommonButton(text, kind, parent);
    button->setObjectName(name);
    QObject::connect(button, &QAbstractButton::clicked, button, [] { appController().toPage(PageLabel::purchase); });
    return button;
}

// Classifies an error by rethrowing it: only SecretStoreUnavailable counts as a locked store, and
// any other error, of any type, gives false.
bool isLockedStore(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SecretStoreUnavailable &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// m_snapshot starts from bffMeCacheProvider, so any cached account is drawn at once, before the
// first load starts.
TamskCloudStatusCard::TamskCloudStatusCard(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_snapshot(container.read(bffMeCacheProvider))
{
    setObjectName(QStringLiteral("accountStatusCard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_planName = new ThemedLabel(
        QString(), TypeRole::titleMedium, [](const ColorScheme &scheme) { return scheme.primary; }, content);
    m_planName->setObjectName(QStringLiteral("planName"));
    m_planName->setWeight(QFont::Bold);
    m_planName->setElided(true);
    header->addWidget(m_planName);
    m_chip = new StatusChip(content);
    header->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_progress = new SmallProgress(content);
    header->addWidget(m_progress, 0, Qt::AlignVCenter);
    header->addStretch();
    column->addLayout(header);
    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodySlot);
    // The fade runs from 0 to 1 in 220 ms and acts on whatever body m_body points to; redraw()
    // installs a fresh opacity effect on the new body before starting it.
    m_bodyFade.setStartValue(0.0);
    m_bodyFade.setEndValue(1.0);
    m_bodyFade.setDuration(220);
    connect(&m_bodyFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_body)
            if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_body->graphicsEffect()))
                effect->setOpacity(value.toDouble());
    });
    // After the fade the effect is removed and the body is drawn plainly; QWidget deletes the
    // replaced effect itself.
    connect(&m_bodyFade, &QVariantAnimation::finished, this, [this] {
        if (m_body)
            m_body->setGraphicsEffect(nullptr);
    });

    m_card = new CommonCard(content, {.type = CommonCardType::plain});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);

    // Each rise of the refresh trigger starts a new load from the event loop instead of inside the
    // provider's notification; the returned handle is kept in m_subscriptions.
    m_subscriptions.push_back(container.listen(bffRefreshTriggerProvider, [this](const auto &...) {
        QTimer::singleShot(0, this, [this] { QCoro::connect(load(), this, [] {}); });
    }));
    // The first draw comes before loading so that header and body exist; with no cached account
    // and no token answer yet this gives the noData body.
    redraw();
    QCoro::connect(load(), this, [] {});
}

// Timeout kinds of BffHttpFailure, or any std::exception whose message contains "timeout" in any
// case, give a timeout notice. Every other failure gives the generic no-data text, including a
// non-timeout BffHttpFailure and non-std exceptions.
QString TamskCloudStatusCard::errorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BffHttpFailure &failure) {
        if (failure.kind() == BffFailureKind::connectionTimeout || failure.kind() == BffFailureKind::sendTimeout ||
            failure.kind() == BffFailureKind::receiveTimeout)
            return QStringLiteral("请求超时（10 秒），请检查网络或稍后重试");
        if (QString::fromUtf8(failure.what()).toLower().contains(QStringLiteral("timeout")))
            return QStringLiteral("请求超时，请检查网络或稍后重试");
    } catch (const std::exception &other) {
        if (QString::fromUtf8(other.what()).toLower().contains(QStringLiteral("timeout")))
            return QStringLiteral("请求超时，请检查网络或稍后重试");
    } catch (...) {
    }
    return QStringLiteral("未登录或暂无数据");
}

QCoro::Task<void> TamskCloudStatusCard::load()
{
    const std::shared_ptr<BffService> bff = BffService::instance();
    BffCredentials::forgetCachedToken();
    const std::optional<BackendOutcome<std::optional<QString>>> token = co_await callBackendFor(this, bff->getToken());
    // An empty outcome ends the load with no redraw and no loaded().
    if (!token)
        co_return;
    // Any token error except a locked store is rethrown, ending the load there without loaded().
    if (token->error && !isLockedStore(token->error))
        std::rethrow_exception(token->error);
    if (token->error) {
        // The protected store cannot give the token yet (locked): the account is still coming, and the sign-in
        // gate raises the refresh trigger once the token is there.
        if (!m_snapshot) {
            // Loading is shown only when there is nothing else to show; a cached snapshot stays on
            // screen while the store is locked.
            m_loading = true;
            redraw();
        }
        Q_EMIT loaded();
        co_return;
    }
    // No token, or an empty one, clears everything: m_tokenKnown false selects the notConnected
    // body and disables the tap, and the cached snapshot is dropped.
    if (!*token->answer || (*token->answer)->isEmpty()) {
        m_tokenKnown = false;
        m_loading = false;
        m_snapshot.reset();
        m_error.reset();
        redraw();
        Q_EMIT loaded();
        co_return;
    }
    // hadSnapshot decides the rest. Without a snapshot the card shows loading now and a failure
    // shows an error; with one, the old data stays on screen and a failure changes nothing.
    const bool hadSnapshot = m_snapshot.has_value();
    m_tokenKnown = true;
    m_error.reset();
    if (!hadSnapshot)
        m_loading = true;
    redraw();

    const std::optional<BackendOutcome<BffMeResponse>> me = co_await callBackendFor(this, bff->fetchMe());
    if (!me)
        co_return;
    if (me->answer) {
        // A success clears the shared failure state and raises the cache trigger so that other
        // readers pick up the new account.
        m_container.notifier(bffMeLoadFailureProvider).setState(std::nullopt);
        m_container.notifier(bffMeCacheTriggerProvider).add();
        // The snapshot is replaced only on a first load or when isSameRelevantData reports a
        // change; a later load that brings the same data leaves m_snapshot as it was.
        if (!hadSnapshot || !m_snapshot || !m_snapshot->isSameRelevantData(*me->answer)) {
            m_snapshot = me->answer;
            m_loading = false;
            redraw();
        }
    } else if (me->sessionRefused) {
        // The session-expiry check has decided whether to sign out; the card shows nothing new.
        commonPrint().log(QStringLiteral("account card: unauthorized answer"), LogLevel::warning);
        m_loading = false;
    } else if (!hadSnapshot) {
        m_snapshot.reset();
        m_loading = false;
        m_error = errorMessage(me->error);
        redraw();
        if (!m_container.read(bffMeCacheProvider))
            m_container.notifier(bffMeLoadFailureProvider).setState(m_error);
    }
    Q_EMIT loaded();
}

void TamskCloudStatusCard::redraw()
{
    // The expiry is parsed once here and feeds both the chip's label and its colour choice, so the
    // two always agree on the same moment.
    const std::optional<BffSubscription> subscription = m_snapshot ? m_snapshot->subscription : std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<QDateTime> expiry =
        subscription ? parseBffExpiresAt(subscription->expiresAt) : std::optional<QDateTime>();
    const qint64 limit = subscription ? subscription->trafficLimitBytes : 0;
    const qint64 used = subscription ? subscription->trafficUsedBytes : 0;
    const bool expired = AccountStatus::isExpired(expiry, now);
    const int daysLeft = AccountStatus::displayDaysLeft(expiry, now);
    m_planName->setText(AccountStatus::displayPlanName(subscription));
    // The card is a Tab stop (a tap loads again): read by its header, as a card with a header is.
    m_card->setAccessibleName(m_planName->text());
    // m_chip is declared as QLabel but is only ever created as a StatusChip, which this cast
    // relies on. Example: a plan ending in 10 days with traffic left reads "生效中", yet since
    // daysLeft 10 < 15 it takes the error colours.
    static_cast<StatusChip *>(m_chip)->setState(
        AccountStatus::statusLabel(expired, limit, used),
        AccountStatus::chipInErrorColours(expired, expiry.has_value(), daysLeft, limit, used));
    // The plan's name and state only for a plan: while loading, or for an account without one, a "生效中" would
    // contradict the body.
    m_planName->setVisible(subscription.has_value());
    m_chip->setVisible(subscription.has_value());
    // The spinner shows only during a first load; a reload with a snapshot keeps it hidden.
    m_progress->setVisible(m_loading && !m_snapshot);
    // A tap loads again, except while a first load runs or when no token is stored.
    if (m_loading || m_tokenKnown == false)
        m_card->setOnPressed({});
    else
        m_card->setOnPressed([this] { QCoro::connect(load(), this, [] {}); });
    // The old kind is saved before buildBody() overwrites m_bodyKind, to decide on the fade.
    const QString previousKind = m_bodyKind;
    QWidget *body = buildBody();
    body->setObjectName(QStringLiteral("accountCardBody"));
    // The old body goes before the new one is added, so the slot holds a single body; m_body is a
    // QPointer, so a body already destroyed reads as null and deleting it does nothing.
    delete m_body;
    m_body = body;
    m_bodySlot->addWidget(body);
    // Only the noPlan kind gives up space: setVisible hides the whole card, and spaceTaken is
    // emitted only on a change, so repeated redraws of the same kind stay silent.
    const bool takesSpace = m_bodyKind != QStringLiteral("noPlan");
    if (takesSpace != m_takesSpace) {
        m_takesSpace = takesSpace;
        setVisible(takesSpace);
        Q_EMIT spaceTaken(takesSpace);
    }
    // No fade on the first redraw (previousKind still empty) or when the kind stays the same:
    // loading → subscription fades in, while subscription → subscription swaps at once. Stopping
    // first makes a fade already running restart from 0 on the new body.
    if (!previousKind.isEmpty() && previousKind != m_bodyKind) {
        auto *effect = new QGraphicsOpacityEffect(body);
        effect->setOpacity(0);
        body->setGraphicsEffect(effect);
        m_bodyFade.stop();
        m_bodyFade.start();
    }
}

// The first matching check wins: a missing token beats an error, an error beats loading, and a
// snapshot without a plan gives noPlan. m_tokenKnown == false holds only when the optional
// contains false; before any token answer it is empty and falls through.
QWidget *TamskCloudStatusCard::buildBody()
{
    const std::optional<BffSubscription> subscription = m_snapshot ? m_snapshot->subscription : std::nullopt;
    if (m_tokenKnown == false && !m_loading) {
        m_bodyKind = QStringLiteral("notConnected");
        return buildNotConnected();
    }
    if (m_error) {
        m_bodyKind = QStringLiteral("error");
        return buildMessage(*m_error, true);
    }
    if (m_loading && !subscription) {
        m_bodyKind = QStringLiteral("loading");
        return buildMessage(QStringLiteral("加载中…"), false);
    }
    if (!subscription && m_snapshot) {
        // Nothing to show: the card takes no space, and the subscription card below tells that there is no plan.
        m_bodyKind = QStringLiteral("noPlan");
        return new QWidget;
    }
    if (!subscription) {
        m_bodyKind = QStringLiteral("noData");
        return buildMessage(QStringLiteral("未登录或暂无数据"), false);
    }
    m_bodyKind = QStringLiteral("subscription");
    const bool expired =
        AccountStatus::isExpired(parseBffExpiresAt(subscription->expiresAt), QDateTime::currentDateTime());
    // Expired or used up both add the filled renew-now button; usedUp needs a positive limit, so a
    // limit of 0 is never used up.
    const bool usedUp =
        subscription->trafficLimitBytes > 0 && subscription->trafficUsedBytes >= subscription->trafficLimitBytes;
    return buildSubscriptionContent(expired || usedUp);
}

QWidget *TamskCloudStatusCard::buildMessage(const QString &text, bool error)
{
    auto *label = new ThemedLabel(
        text, TypeRole::bodyMedium,
        error ? ThemedLabel::ColorRole([](const ColorScheme &scheme) { return scheme.error; })
              : ThemedLabel::ColorRole([](const ColorScheme &scheme) { return scheme.onSurfaceVariant; }));
    label->setObjectName(QStringLiteral("accountCardMessage"));
    label->setWordWrap(true);
    return label;
}

// Precondition: m_snapshot holds a subscription, which buildBody checks before calling this.
QWidget *TamskCloudStatusCard::buildSubscriptionContent(bool renewNow)
{
    const BffSubscription &subscription = *m_snapshot->subscription;
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<QDateTime> expiry = parseBffExpiresAt(subscription.expiresAt);
    const qint64 limit = subscription.trafficLimitBytes;
    const qint64 used = subscription.trafficUsedBytes;
    // The share needs a limit of at least 1 byte and is clamped to 0..1; with no limit the bar is
    // empty and the remaining amount shows 0.00. Example: limit 10737418240 and used 3221225472
    // give share 0.3 and "已用 3.00 GB / 剩余 7.00 GB".
    const double share = limit >= 1 ? std::clamp(double(used) / double(limit), 0.0, 1.0) : 0.0;
    const double usedGb = double(used) / kGigabyte;
    const double remainingGb = limit >= 1 ? double(limit - used) / kGigabyte : 0.0;

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new TrafficBar(share, body));
    auto *row = new QHBoxLayout;
    auto *traffic = new ThemedLabel(
        QStringLiteral("已用 %1 GB / 剩余 %2 GB").arg(usedGb, 0, 'f', 2).arg(remainingGb, 0, 'f', 2),
        TypeRole::bodyMedium, [](const ColorScheme &scheme) { return scheme.onSurface; }, body);
    traffic->setObjectName(QStringLiteral("trafficText"));
    row->addWidget(traffic, 1);
    CommonButton *renew =
        purchaseButton(QStringLiteral("续费"), CommonButton::Kind::tonal, QStringLiteral("renewButton"), body);
    renew->setCompact(true);
    row->addWidget(renew);
    column->addLayout(row);
    // Without a parsable expiry the whole date line is left out.
    if (expiry) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        auto *date = mutedText(QStringLiteral("到期时间 ") + AccountStatus::formatExpireDate(*expiry), body);
        date->setObjectName(QStringLiteral("expiryText"));
        date->setWordWrap(false);
        line->addWidget(date);
        const int daysLeft = AccountStatus::displayDaysLeft(expiry, now);
        const std::optional<QString> timeLeft = AccountStatus::remainingTimeText(expiry, now);
        // The time left appears only for 1 to 14 days, and takes error colours and a heavier
        // weight at 7 days or fewer. With 3 hours left, daysLeft is 1, so "剩余 3 小时" shows in error
        // colours.
        if (timeLeft && AccountStatus::showsTimeLeft(daysLeft)) {
            const bool urgent = daysLeft <= 7;
            auto *left = new ThemedLabel(
                *timeLeft, TypeRole::bodySmall,
                urgent ? ThemedLabel::ColorRole([](const ColorScheme &s) { return s.error; })
                       : ThemedLabel::ColorRole([](const ColorScheme &s) { return s.onSurfaceVariant; }),
                body);
            left->setObjectName(QStringLiteral("timeLeftText"));
            left->setWeight(urgent ? QFont::DemiBold : QFont::Medium);
            line->addWidget(left);
        }
        line->addStretch();
        column->addLayout(line);
    }
    if (renewNow)
        column->addWidget(purchaseButton(QStringLiteral("套餐已过期，立即续费"), CommonButton::Kind::filled,
                                         QStringLiteral("renewNowButton"), body));
    return body;
}

QWidget *TamskCloudStatusCard::buildNotConnected()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new ThemedLabel(
        QStringLiteral("请先登录"), TypeRole::bodyMedium, [](const ColorScheme &scheme) { return scheme.onSurface; },
        body));
    column->addWidget(mutedText(QStringLiteral("未连接Velmora，请前往开发者页登录"), body));
    auto *go = new CommonButton(QStringLiteral("前往开发者页登录"), CommonButton::Kind::tonal, body);
    go->setObjectName(QStringLiteral("developerLoginButton"));
    go->setLeadingIcon(Icons::login);
    // Pushes the developer view onto the nearest navigator; when the card has no navigator above
    // it, a click does nothing.
    connect(go, &QAbstractButton::clicked, this, [this] {
        Navigator *navigator = Navigator::of(this);
        if (navigator)
            QCoro::connect(navigator->push(new DeveloperView(m_container)), this, [](QVariant) {});
    });
    column->addWidget(go, 0, Qt::AlignLeft);
    return body;
}
