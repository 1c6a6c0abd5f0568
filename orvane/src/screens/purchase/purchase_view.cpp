/*
 * The purchase page: it loads the plans and the account, lets the user pick a plan, a period, a
 * payment method and a coupon, prices the choice locally through PurchasePricing, and runs a
 * payment from order to return. Every visible part is derived from member fields by redraw, so a
 * handler changes fields, calls rebuildCheck when plan, period or coupon changed, rebuilds the
 * card grids it affects and then redraws. Paying reuses or cancels a pending order, creates one
 * when needed, opens the payment address after the system is prepared, and covers the page with an
 * overlay while a PaymentWatch waits for the account to change. Closing the overlay refetches the
 * account, announces it to the providers and goes to the dashboard.
 */
#include "screens/purchase/purchase_view.h"

#include "app/app_controller.h"
#include "app/system_controller_ext.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/provider_container.h"
#include "screens/auth/backend_call.h"
#include "screens/common/themed_label.h"
#include "screens/dashboard/primary_control_bar.h"
#include "screens/purchase/order_history_view.h"
#include "screens/purchase/payment_link.h"
#include "screens/purchase/payment_return_overlay.h"
#include "screens/purchase/purchase_choice_card.h"
#include "screens/purchase/purchase_icons.h"
#include "screens/purchase/purchase_pricing.h"
#include "services/bff_errors.h"
#include "services/bff_service.h"
#include "services/user_facing_error.h"
#include "widgets/busy_button.h"
#include "widgets/card_grid.h"
#include "widgets/common_button.h"
#include "widgets/empty_states.h"
#include "widgets/focus_ring.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

using namespace PurchasePricing;

namespace {

// Colour roles for ThemedLabel: each picks its colour out of the scheme it is given.
const auto onSurface = [](const ColorScheme &scheme) { return scheme.onSurface; };
const auto onSurfaceVariant = [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; };
const auto errorColour = [](const ColorScheme &scheme) { return scheme.error; };

// Bold titleSmall label used for every section title on the page, the summary's included.
ThemedLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, TypeRole::titleSmall, onSurface, parent);
    label->setWeight(QFont::Bold);
    return label;
}

// Cards go later: the one pressed may be the one whose press rebuilt the grid.
void clearGrid(GridLayout *grid)
{
    // The grid is emptied front to back: layout items are deleted at once, widgets only later.
    // Hiding a card and clearing its object name stops a name lookup, such as rebuildPeriods'
    // findChild for "periodCard_<period>", from finding the outgoing card while it waits for
    // deletion.
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *card = item->widget()) {
            card->hide();
            card->setObjectName(QString());
            card->deleteLater();
        }
        delete item;
    }
}

// The pages below which a centred message with one button stands (load failed, no plans).
QWidget *messagePage(QLabel *text, CommonButton *button)
{
    // The stretches above and below centre the text and its button vertically on the page.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(12);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// The order that was made without a payment address, when that is the failure.
std::optional<OrderCreatedNoUrlException> orderCreatedWithoutUrl(const std::exception_ptr &error)
{
    // A null exception_ptr means there was no failure. Rethrowing is how the stored exception's
    // type is tested; a copy of the exception is returned, and any other type gives none.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const OrderCreatedNoUrlException &created) {
        return created;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// Delegates with a default-constructed Timing.
PurchaseView::PurchaseView(ProviderContainer &container, QWidget *parent) : PurchaseView(container, Timing{}, parent) {}

// The stacked pages are added in the order redraw's state numbers rely on: 0 loading, 1 load
// error, 2 no plans, 3 the ready page inside a scroll area.
PurchaseView::PurchaseView(ProviderContainer &container, Timing timing, QWidget *parent)
    : QWidget(parent), m_container(container), m_service(BffService::instance()), m_timing(timing)
{
    setObjectName(QStringLiteral("purchaseView"));
    // The watch is started only by openPayment; its paid signal leads to onPaid.
    m_watch = new PaymentWatch(m_service, timing.watch, this);
    connect(m_watch, &PaymentWatch::paid, this, &PurchaseView::onPaid);
    // Single-shot: onPaid arms it once, and its timeout closes the overlay without the connect
    // step that the paid card's own button takes.
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this,
            [this] { QCoro::connect(closeOverlayAndGoHome(AfterClose::stay), this, [] {}); });

    m_states = new QStackedWidget;
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("purchaseLoading"));
    (new QVBoxLayout(loading))->addWidget(new CommonCircleLoading, 0, Qt::AlignCenter);
    m_states->addWidget(loading);

    m_errorText = new ThemedLabel(QString(), TypeRole::bodyLarge, errorColour);
    m_errorText->setObjectName(QStringLiteral("purchaseLoadError"));
    auto *retry = new CommonButton(QStringLiteral("重试"), CommonButton::Kind::filled);
    retry->setObjectName(QStringLiteral("purchaseRetryButton"));
    // Retry runs the whole load again, plans and account.
    connect(retry, &QAbstractButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
    m_states->addWidget(messagePage(m_errorText, retry));

    auto *noPlans = new ThemedLabel(QStringLiteral("暂无可购买套餐"), TypeRole::bodyLarge, onSurfaceVariant);
    noPlans->setObjectName(QStringLiteral("purchaseNoPlans"));
    auto *refresh = new CommonButton(QStringLiteral("刷新"), CommonButton::Kind::tonal);
    refresh->setObjectName(QStringLiteral("purchaseRefreshButton"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
    m_states->addWidget(messagePage(noPlans, refresh));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("purchaseScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from the header straight to the cards; the page follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    // buildReady must run before the first redraw: redraw and its helpers use the labels, grids
    // and fields it creates.
    m_ready = buildReady();
    scroll->setWidget(m_ready);
    m_states->addWidget(scroll);

    auto *orders = new CommonButton(QStringLiteral("我的订单"), CommonButton::Kind::text);
    orders->setLeadingIcon(PurchaseIcons::receipt);
    orders->setObjectName(QStringLiteral("orderHistoryAction"));
    // Without a navigator above the page the press does nothing.
    connect(orders, &QAbstractButton::clicked, this, [this] {
        Navigator *navigator = Navigator::of(this);
        if (navigator)
            QCoro::connect(navigator->push(new OrderHistoryView(m_container)), this, [](const QVariant &) {});
    });
    // redraw later looks for a QLabel named "title" inside the scaffold to switch between buying
    // and renewing; if none is found the title is left as given here.
    m_scaffold =
        new CommonScaffold(m_states, CommonScaffold::Options{.title = QStringLiteral("购买订阅"), .actions = {orders}});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // Snack bar and overlay are children of the view, not of the scaffold, so disabling the
    // scaffold in openPayment leaves the overlay working.
    m_snackBar = new SnackBar(this);
    m_overlay = new PaymentReturnOverlay(this);
    m_overlay->hide();
    // The paid card promises to connect: its button starts the proxy that the payment turned off.
    connect(m_overlay, &PaymentReturnOverlay::closeRequested, this, [this] {
        QCoro::connect(closeOverlayAndGoHome(m_paymentSuccess ? AfterClose::connect : AfterClose::stay), this, [] {});
    });

    // The application state feeds onPaid's automatic close and the account refresh on returning to
    // the foreground.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &PurchaseView::onApplicationState);
    // Draws the page from the fields' starting values before the first fetch; load then shows the
    // loading page.
    redraw();
    QCoro::connect(load(), this, [] {});
}

// Builds the ready page top to bottom: extend line, plan selector, period selector, coupon card, a
// row of summary and payment methods, and the pay button. Both grids start empty; rebuildPlans and
// fillPeriods fill them after a load.
QWidget *PurchaseView::buildReady()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("purchaseContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);

    m_extendLine = new ThemedLabel(QString(), TypeRole::bodySmall, onSurfaceVariant, content);
    m_extendLine->setObjectName(QStringLiteral("purchaseExtendLine"));
    column->addWidget(m_extendLine);

    m_planHeading = heading(QStringLiteral("选择套餐类型"), content);
    column->addWidget(m_planHeading);
    m_planArea = new QWidget(content);
    m_planArea->setObjectName(QStringLiteral("planSelector"));
    // applyWidth later sets the column count of this grid from the page width.
    m_planGrid = new GridLayout(3, 8, 8, m_planArea);
    m_planGrid->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_planArea);

    column->addWidget(heading(QStringLiteral("选择付款周期"), content));
    m_periodArea = new QWidget(content);
    m_periodArea->setObjectName(QStringLiteral("periodSelector"));
    m_periodGrid = new GridLayout(2, 16, 16, m_periodArea);
    m_periodGrid->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_periodArea);

    column->addWidget(buildCouponCard());

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_summaryCard = new QWidget(content);
    m_summaryCard->setObjectName(QStringLiteral("pricingSummary"));
    m_summaryCard->setAutoFillBackground(true);
    // A palette is set once, so the fill is reapplied on each Theme change to follow the current
    // scheme; the card is the connection's context, so the connection ends with the card.
    const auto fillSummary = [card = m_summaryCard] {
        QPalette colours = card->palette();
        colours.setColor(QPalette::Window, Theme::current().scheme().surfaceContainerLow);
        card->setPalette(colours);
    };
    connect(&Theme::current(), &Theme::changed, m_summaryCard, fillSummary);
    fillSummary();
    m_summary = new QVBoxLayout(m_summaryCard);
    m_summary->setContentsMargins(14, 12, 14, 12);
    m_summary->setSpacing(8);
    // The summary takes five parts of the row's width and the payment methods three.
    row->addWidget(m_summaryCard, 5, Qt::AlignTop);
    row->addWidget(buildPaymentMethods(), 3, Qt::AlignTop);
    column->addLayout(row);

    m_payButton = new BusyButton(QStringLiteral("立即支付"), CommonButton::Kind::filled, content);
    m_payButton->setObjectName(QStringLiteral("payButton"));
    m_payButton->setRingSize(20);
    m_payButton->setMinimumHeight(52);
    // The button stays enabled during a payment (updatePayButton only shows it busy), so the guard
    // on m_payingPeriod is what filters the presses.
    connect(m_payButton, &QAbstractButton::clicked, this, [this] {
        // One payment at a time: presses during a preparation are ignored.
        if (!m_payingPeriod)
            QCoro::connect(handlePay(), this, [] {});
    });
    column->addWidget(m_payButton);
    column->addStretch(1);
    return content;
}

// Builds the coupon row (heading, field, verify button, hint) with the success and error lines
// below it, shown only when updateCouponLines has text for them.
QWidget *PurchaseView::buildCouponCard()
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("couponCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel *label = heading(QStringLiteral("优惠券"), card);
    row->addWidget(label);
    m_couponField = new QLineEdit(card);
    // The label names the field.
    label->setBuddy(m_couponField);
    m_couponField->setObjectName(QStringLiteral("couponField"));
    // Codes longer than 20 characters cannot be typed into the field.
    m_couponField->setMaxLength(20);
    m_couponField->setMinimumHeight(36);
    // textEdited fires only for user edits, so the clear() in load does not reach onCouponEdited.
    connect(m_couponField, &QLineEdit::textEdited, this, &PurchaseView::onCouponEdited);
    connect(m_couponField, &QLineEdit::returnPressed, this, [this] { QCoro::connect(verifyCoupon(), this, [] {}); });
    row->addWidget(m_couponField, 1);
    m_verifyButton = new BusyButton(QStringLiteral("验证"), CommonButton::Kind::tonal, card);
    m_verifyButton->setObjectName(QStringLiteral("verifyCouponButton"));
    m_verifyButton->setRingSize(16);
    connect(m_verifyButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(verifyCoupon(), this, [] {}); });
    row->addWidget(m_verifyButton);
    m_couponHint = new ThemedLabel(QStringLiteral("请输入优惠券码"), TypeRole::bodySmall, onSurfaceVariant, card);
    // From 640 on the field keeps 152 and the hint fills the rest; below, the field fills it.
    row->addWidget(m_couponHint, 1);
    column->addLayout(row);
    // The success line keeps one fixed colour whatever the scheme.
    m_couponMessageLine = new ThemedLabel(
        QString(), TypeRole::bodySmall, [](const ColorScheme &) { return QColor(0xFF2E7D32); }, card);
    m_couponMessageLine->setObjectName(QStringLiteral("couponMessage"));
    m_couponErrorLine = new ThemedLabel(QString(), TypeRole::bodySmall, errorColour, card);
    m_couponErrorLine->setObjectName(QStringLiteral("couponError"));
    column->addWidget(m_couponMessageLine);
    column->addWidget(m_couponErrorLine);
    return card;
}

// Two selectable chips whose codes are the method value handed to the order calls; a press stores
// the code in m_paymentMethod and redraw marks the chip whose "methodCode" property matches it.
QWidget *PurchaseView::buildPaymentMethods()
{
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading(QStringLiteral("支付方式"), area));
    struct Method
    {
        QString code;
        QString label;
        QColor colour;
    };
    const Method methods[] = {{QStringLiteral("10"), QStringLiteral("微信支付"), QColor(0xFF3FAC2F)},
                              {QStringLiteral("11"), QStringLiteral("支付宝"), QColor(0xFF3A7CFF)}};
    for (const Method &method : methods) {
        auto *chip = new PurchaseChoiceCard(method.colour, area);
        chip->setObjectName(QStringLiteral("paymentMethod_") + method.code);
        chip->setProperty("methodCode", method.code);
        chip->setRadius(18);
        chip->addLine(method.label, TypeRole::labelLarge);
        chip->addSelectedMark(20);
        chip->centreFirstLine();
        connect(chip, &PurchaseChoiceCard::clicked, this, [this, code = method.code] {
            m_paymentMethod = code;
            redraw();
        });
        m_methodChips << chip;
        column->addWidget(chip);
    }
    return area;
}

// True only for an account with a subscription whose expiry is present and non-empty; it decides
// the title, the extend line and the expiry captured before a payment.
bool PurchaseView::hasRenewal() const
{
    return m_me && m_me->subscription && m_me->subscription->expiresAt && !m_me->subscription->expiresAt->isEmpty();
}

bool PurchaseView::isOverlayShown() const
{
    return m_overlay->isVisible();
}

// Returns a pointer into m_plans, which stays valid only until load replaces the list; null with
// no selected id or when that id is not among the plans.
const BffPlan *PurchaseView::selectedPlan() const
{
    for (const BffPlan &plan : m_plans) {
        if (m_selectedPlanId && plan.id == *m_selectedPlanId)
            return &plan;
    }
    return nullptr;
}

// Must follow every change of plan, period or applied coupon; localCheck gives none for a null
// plan or an unpriced period, which disables the pay button and leaves the summary with its
// prompt.
void PurchaseView::rebuildCheck()
{
    m_checkResult = localCheck(selectedPlan(), m_selectedPeriod, m_appliedCoupon);
}

// State 3 (ready) is chosen only when nothing earlier applies: a finished load without error but
// with no plans selects page 2.
void PurchaseView::redraw()
{
    int state = 3;
    if (m_loading)
        state = 0;
    else if (m_loadError)
        state = 1;
    else if (!selectedPlan())
        state = 2;
    m_states->setCurrentIndex(state);
    if (auto *title = m_scaffold->findChild<QLabel *>(QStringLiteral("title")))
        title->setText(hasRenewal() ? QStringLiteral("续费订阅") : QStringLiteral("购买订阅"));
    if (m_loadError)
        m_errorText->setText(*m_loadError);
    m_extendLine->setVisible(hasRenewal());
    // The date is computed from the account's expiry and the selected period at the moment of
    // drawing.
    if (hasRenewal())
        m_extendLine->setText(
            QStringLiteral("成功支付后您的账户有效期将延伸至") +
            extendDateText(m_me->subscription->expiresAt, m_selectedPeriod, QDateTime::currentDateTime()));
    // With a single plan the selector is hidden: load has already selected that plan.
    m_planHeading->setVisible(m_plans.size() > 1);
    m_planArea->setVisible(m_plans.size() > 1);
    for (int index = 0; index < m_planGrid->count(); ++index) {
        // Every item in the plan grid is a card made by rebuildPlans, carrying its plan id as the
        // "planId" property.
        auto *card = static_cast<PurchaseChoiceCard *>(m_planGrid->itemAt(index)->widget());
        card->setSelected(m_selectedPlanId && card->property("planId").toString() == *m_selectedPlanId);
    }
    for (PurchaseChoiceCard *chip : m_methodChips)
        chip->setSelected(chip->property("methodCode").toString() == m_paymentMethod);
    updateCouponLines();
    updateSummary();
    updatePayButton();
}

// Shows the coupon lines that have text and sets the verify button's state; it also moves focus
// around the button while it is disabled.
void PurchaseView::updateCouponLines()
{
    m_couponMessageLine->setVisible(m_couponMessage.has_value());
    m_couponMessageLine->setText(m_couponMessage.value_or(QString()));
    m_couponErrorLine->setVisible(m_couponError.has_value());
    m_couponErrorLine->setText(m_couponError.value_or(QString()));
    if (m_verifyingCoupon && m_verifyButton->hasFocus()) {
        // Disabled, the button would hand the focus on to the pay button (and the page would scroll to it): the
        // focus waits in the field beside it and comes back when the check has ended.
        m_verifyFocusReturn = FocusRing::shown(m_verifyButton) ? Qt::TabFocusReason : Qt::OtherFocusReason;
        m_couponField->setFocus(Qt::OtherFocusReason);
    }
    m_verifyButton->setEnabled(!m_verifyingCoupon);
    m_verifyButton->setBusy(m_verifyingCoupon);
    // The focus returns once, when the check has ended, and only if it is still in the field; had
    // the user moved on, the saved reason is simply dropped.
    if (!m_verifyingCoupon && m_verifyFocusReturn) {
        if (m_couponField->hasFocus())
            m_verifyButton->setFocus(*m_verifyFocusReturn);
        m_verifyFocusReturn.reset();
    }
}

// The summary is rebuilt from nothing on each redraw. Its rows are nested layouts, so their
// widgets are deleted out of the inner layout before the outer item goes; unlike the grid cards
// they are deleted at once.
void PurchaseView::updateSummary()
{
    while (QLayoutItem *item = m_summary->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    if (!m_checkResult) {
        auto *none = new ThemedLabel(QStringLiteral("请选择套餐周期以计算价格"), TypeRole::bodySmall, onSurfaceVariant);
        none->setObjectName(QStringLiteral("summaryNoCheck"));
        none->setWordWrap(true);
        m_summary->addWidget(none);
        return;
    }
    m_summary->addWidget(heading(QStringLiteral("计价明细"), nullptr));
    const auto addRow = [this](const QString &name, const QString &amount, const QString &objectName,
                               ThemedLabel::ColorRole colour, bool bold) {
        auto *row = new QHBoxLayout;
        auto *label = new ThemedLabel(name, TypeRole::bodyMedium, onSurfaceVariant);
        auto *value = new ThemedLabel(amount, bold ? TypeRole::titleMedium : TypeRole::bodyMedium, colour);
        value->setObjectName(objectName);
        if (bold)
            value->setWeight(QFont::Bold);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        row->addWidget(value, 0, Qt::AlignRight);
        m_summary->addLayout(row);
    };
    addRow(QStringLiteral("套餐原价"), QStringLiteral("¥") + formatFen(m_checkResult->originalFen),
           QStringLiteral("summaryOriginal"), onSurface, false);
    // The discount row needs both an applied coupon and a positive discount. With an original of
    // 36000 fen and a discount of 5000 the rows read "¥360.00", "-¥50.00" and "¥310.00".
    if (m_appliedCoupon && m_checkResult->discountFen > 0)
        addRow(QStringLiteral("优惠券 ") + m_appliedCoupon->name,
               QStringLiteral("-¥") + formatFen(m_checkResult->discountFen), QStringLiteral("summaryDiscount"),
               errorColour, false);
    addRow(
        QStringLiteral("最终应付"), QStringLiteral("¥") + formatFen(m_checkResult->payableFen),
        QStringLiteral("summaryPayable"), [](const ColorScheme &scheme) { return scheme.primary; }, true);
}

// The button is enabled whenever a price exists and shows busy while a payment is prepared; period
// cards stop reacting during that time so the selection cannot change under it.
void PurchaseView::updatePayButton()
{
    m_payButton->setEnabled(m_checkResult.has_value());
    m_payButton->setBusy(m_payingPeriod.has_value());
    for (int index = 0; index < m_periodGrid->count(); ++index) {
        // The cast is checked because the grid is being read without assuming what each item
        // holds.
        if (auto *card = qobject_cast<PurchaseChoiceCard *>(m_periodGrid->itemAt(index)->widget()))
            card->setReacting(!m_payingPeriod);
    }
}

// One card per plan in m_plans order, which load has sorted by the plans' sort value; the traffic
// line is left out when trafficText gives empty, as it does below 1. Tab order is redone since the
// cards are new.
void PurchaseView::rebuildPlans()
{
    clearGrid(m_planGrid);
    for (const BffPlan &plan : m_plans) {
        auto *card = new PurchaseChoiceCard(std::nullopt, m_planArea);
        card->setObjectName(QStringLiteral("planCard_") + plan.id);
        card->setProperty("planId", plan.id);
        card->setSelectedBorderWidth(1.6);
        ThemedLabel *name = card->addLine(plan.name, TypeRole::titleSmall, true);
        name->setObjectName(QStringLiteral("planName"));
        name->setElided(true);
        const QString traffic = trafficText(plan.trafficBytes);
        if (!traffic.isEmpty())
            card->addLine(traffic, TypeRole::labelSmall)->setObjectName(QStringLiteral("planTraffic"));
        sizePlanCard(card);
        connect(card, &PurchaseChoiceCard::clicked, this, [this, id = plan.id] { selectPlan(id); });
        m_planGrid->addCard(card);
    }
    orderTabStops();
}

// Applies the compact state from m_compactPlans to one card: smaller margins and fixed type sizes
// when compact, no size override otherwise.
void PurchaseView::sizePlanCard(PurchaseChoiceCard *card)
{
    // Narrow windows fit three cards to a row with smaller paddings and type.
    card->column()->setContentsMargins(m_compactPlans ? QMargins(8, 6, 8, 6) : QMargins(12, 10, 12, 10));
    if (auto *name = card->findChild<ThemedLabel *>(QStringLiteral("planName")))
        name->setSize(m_compactPlans ? std::optional<double>(13) : std::nullopt);
    if (auto *traffic = card->findChild<ThemedLabel *>(QStringLiteral("planTraffic")))
        traffic->setSize(m_compactPlans ? std::optional<double>(10) : std::nullopt);
}

void PurchaseView::rebuildPeriods()
{
    // A card that held the focus goes with the grid. Hidden, it would hand the focus on down the page, which then
    // scrolls to it: the focus waits on the grid and comes to the new card of the same name.
    QWidget *focused = QApplication::focusWidget();
    // Only a widget inside the period area counts; its name is that of a card, such as
    // "periodCard_year", or "periodsToggle".
    const QString focusedCard = focused && m_periodArea->isAncestorOf(focused) ? focused->objectName() : QString();
    const Qt::FocusReason focusReason =
        focused && FocusRing::shown(focused) ? Qt::TabFocusReason : Qt::OtherFocusReason;
    // The area takes the focus before the old cards are hidden so Qt does not move it further down
    // the page.
    if (!focusedCard.isEmpty())
        m_periodArea->setFocus(Qt::OtherFocusReason);
    fillPeriods();
    // A press on the toggle finds the new toggle by the same name; a period card that the collapse
    // no longer shows is not found, and the focus stays on the area.
    QWidget *card = focusedCard.isEmpty() ? nullptr : m_periodArea->findChild<QWidget *>(focusedCard);
    if (!card)
        return;
    // Shown now rather than with the layout's next pass: a hidden card cannot take the focus.
    for (int index = 0; index < m_periodGrid->count(); ++index)
        m_periodGrid->itemAt(index)->widget()->show();
    card->setFocus(focusReason);
}

// Fills the period grid for the selected plan. In the two-column layout a plan with more than four
// periods shows only the first four plus a toggle until expanded: six periods give four cards and
// "更多套餐" collapsed, six and "收起" expanded.
void PurchaseView::fillPeriods()
{
    clearGrid(m_periodGrid);
    const BffPlan *plan = selectedPlan();
    if (!plan)
        return;
    const bool narrow = m_periodColumns == 2;
    QStringList periods = periodsForPlan(*plan);
    const bool toggle = narrow && periods.size() > 4;
    if (toggle && !m_periodsExpanded)
        periods = periods.mid(0, 4);
    for (const QString &period : periods) {
        const qint64 price = plan->priceForPeriod(period).value_or(0);
        auto *card = new PurchaseChoiceCard(std::nullopt, m_periodArea);
        card->setObjectName(QStringLiteral("periodCard_") + period);
        card->setRadius(narrow ? 10 : 14);
        // The yearly card is the one highlighted, raised and given the badge.
        const bool year = period == QLatin1String("year");
        card->setSelected(period == m_selectedPeriod);
        card->setInverseWhenDark(true);
        card->setHighlighted(year);
        card->setElevation(year ? 4 : 0.5);
        card->setReacting(!m_payingPeriod);
        card->addLine(periodLabel(period), TypeRole::titleSmall, true);
        card->addSelectedMark(narrow ? 18 : 20);
        if (year)
            card->addBadge(QStringLiteral("最多人选"));
        card->addLine(QStringLiteral("¥ ") + formatFen(price), narrow ? TypeRole::titleMedium : TypeRole::titleLarge,
                      true)
            ->setObjectName(QStringLiteral("periodPrice"));
        // The monthly card gets a single space in place of the average, keeping as many lines as
        // the others; 36000 fen over 12 months reads "月均约 ¥30.0 / 月".
        card->addLine(period == QLatin1String("month")
                          ? QStringLiteral(" ")
                          : QStringLiteral("月均约 ¥") + monthlyAverage(price, periodMonths(period)) +
                                QStringLiteral(" / 月"),
                      TypeRole::labelSmall);
        connect(card, &PurchaseChoiceCard::clicked, this, [this, period] { selectPeriod(period); });
        m_periodGrid->addCard(card);
    }
    if (toggle) {
        auto *more = new PurchaseChoiceCard(std::nullopt, m_periodArea);
        more->setObjectName(QStringLiteral("periodsToggle"));
        more->setRadius(10);
        more->setElevation(0.5);
        more->addLine(m_periodsExpanded ? QStringLiteral("收起") : QStringLiteral("更多套餐"), TypeRole::titleSmall);
        more->addTrailingIcon(m_periodsExpanded ? PurchaseIcons::expandLess : PurchaseIcons::expandMore, 18);
        more->centreFirstLine();
        more->setAction(true);
        // The toggle flips the expanded state and rebuilds through rebuildPeriods so a focused
        // toggle keeps its focus; selectPlan collapses it again.
        connect(more, &PurchaseChoiceCard::clicked, this, [this] {
            m_periodsExpanded = !m_periodsExpanded;
            rebuildPeriods();
        });
        m_periodGrid->addCard(more);
    }
    orderTabStops();
}

// Puts the plan cards and then the period cards into the tab chain right after the last focusable
// widget that precedes the coupon field.
void PurchaseView::orderTabStops()
{
    // The cards are made after the rest of the page, so Tab would reach them last: they go before the coupon
    // field, plans first, in the order they are shown.
    QList<QWidget *> cards;
    for (GridLayout *grid : {m_planGrid, m_periodGrid}) {
        for (int index = 0; index < grid->count(); ++index)
            cards << grid->itemAt(index)->widget();
    }
    const auto isCard = [this](QWidget *widget) {
        return m_planArea->isAncestorOf(widget) || m_periodArea->isAncestorOf(widget);
    };
    // Qt orders only after a widget that takes the focus.
    QWidget *before = m_couponField->previousInFocusChain();
    // Walks back past cards and widgets that take no focus; the walk stops at the coupon field
    // itself if it goes all the way round the chain.
    while (before != m_couponField && (isCard(before) || before->focusPolicy() == Qt::NoFocus))
        before = before->previousInFocusChain();
    for (QWidget *card : std::as_const(cards)) {
        QWidget::setTabOrder(before, card);
        before = card;
    }
}

void PurchaseView::applyWidth()
{
    // The 32 are the ready page's 16 pixel side margins. A 700 pixel page gives 668: three plan
    // columns, three period columns and the wide coupon field; a 500 pixel page gives 468: two
    // period columns, a filling field and compact plan cards.
    const int width = this->width() - 32;
    const int planColumns = width >= 980 ? 4 : 3;
    const int periodColumns = width < 500 ? 2 : width < 900 ? 3 : 4;
    const bool wideField = width >= 640;
    m_couponHint->setVisible(wideField);
    m_couponField->setPlaceholderText(wideField ? QString() : QStringLiteral("请输入优惠券码"));
    // In the wide layout the field is fixed at 152; otherwise its minimum and maximum are reset to
    // undo that fixing.
    if (wideField)
        m_couponField->setFixedWidth(152);
    else {
        m_couponField->setMinimumWidth(0);
        m_couponField->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (planColumns != m_planColumns) {
        m_planColumns = planColumns;
        m_planGrid->setColumns(planColumns);
    }
    // Equal values mean the compact state disagrees with the width: it is flipped and the existing
    // cards are resized, while new cards pick it up in rebuildPlans.
    if (wideField == m_compactPlans) {
        m_compactPlans = !wideField;
        for (int index = 0; index < m_planGrid->count(); ++index)
            sizePlanCard(static_cast<PurchaseChoiceCard *>(m_planGrid->itemAt(index)->widget()));
    }
    // A change of period columns rebuilds the cards, since the two-column case decides their
    // radius, type sizes and the toggle.
    if (periodColumns != m_periodColumns) {
        m_periodColumns = periodColumns;
        m_periodGrid->setColumns(periodColumns);
        rebuildPeriods();
    }
}

void PurchaseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// An unknown id is ignored. The current period is kept when the new plan prices it, otherwise the
// plan's default is taken: moving to a plan without "year" from its yearly card selects that
// plan's default. The check must be rebuilt before redraw reads it, and the periods before
// updatePayButton reaches their cards.
void PurchaseView::selectPlan(const QString &planId)
{
    const BffPlan *plan = nullptr;
    for (const BffPlan &candidate : m_plans) {
        if (candidate.id == planId)
            plan = &candidate;
    }
    if (!plan)
        return;
    if (m_selectedPeriod.isEmpty() || !plan->priceForPeriod(m_selectedPeriod))
        m_selectedPeriod = defaultPeriodForPlan(*plan).value_or(QString());
    m_selectedPlanId = planId;
    m_periodsExpanded = false;
    rebuildCheck();
    rebuildPeriods();
    redraw();
}

void PurchaseView::selectPeriod(const QString &period)
{
    // Takes the period as given; its cards exist only for periods of the selected plan.
    m_selectedPeriod = period;
    rebuildCheck();
    rebuildPeriods();
    redraw();
}

// The pay button's rectangle in the view goes with the message; it is empty while the button is
// hidden.
void PurchaseView::notify(const QString &text)
{
    // Every notice of the page answers the pay button: it stays in sight.
    const QRect payButton =
        m_payButton->isVisible() ? QRect(m_payButton->mapTo(this, QPoint(0, 0)), m_payButton->size()) : QRect();
    m_snackBar->showMessage(text, std::chrono::seconds(4), payButton);
    Q_EMIT noticeShown(text);
}

// Fetches the plans and then the account, one after the other. An empty outcome from
// callBackendFor ends the task without touching the page, and a refused session leaves the page as
// it is and only signals that loading finished.
QCoro::Task<> PurchaseView::load()
{
    m_loading = true;
    m_loadError.reset();
    redraw();
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<BackendOutcome<BffPlansResponse>> plans = co_await callBackendFor(this, service->fetchPlans());
    if (!plans)
        co_return;
    if (plans->error) {
        if (!plans->sessionRefused) {
            m_loading = false;
            m_loadError = plans->errorText();
            redraw();
        }
        Q_EMIT loadFinished();
        co_return;
    }
    // A failed account fetch does not fail the page: any failure other than a refused session
    // falls back to the cached account below.
    const std::optional<BackendOutcome<BffMeResponse>> me = co_await callBackendFor(this, service->fetchMe());
    if (!me)
        co_return;
    if (me->sessionRefused) {
        Q_EMIT loadFinished();
        co_return;
    }
    m_plans = plans->answer->plans;
    // A stable sort keeps the backend's order among plans with equal sort values.
    std::stable_sort(m_plans.begin(), m_plans.end(),
                     [](const BffPlan &a, const BffPlan &b) { return a.sort < b.sort; });
    // The previous selection is kept when its id is still among the new plans, otherwise the first
    // plan is taken; the period always goes back to that plan's default.
    const BffPlan *plan = selectedPlan();
    if (!plan && !m_plans.isEmpty())
        plan = &m_plans.first();
    m_selectedPlanId = plan ? std::optional<QString>(plan->id) : std::nullopt;
    m_selectedPeriod = plan ? defaultPeriodForPlan(*plan).value_or(QString()) : QString();
    // An account that cannot be fetched for another reason is the last one known.
    m_me = me->answer ? me->answer : m_container.read(bffMeCacheProvider);
    m_loading = false;
    // A new plan list drops any coupon and its messages, and empties the field, so the price
    // starts from the plan alone.
    m_appliedCoupon.reset();
    m_couponError.reset();
    m_couponMessage.reset();
    m_couponField->clear();
    rebuildCheck();
    rebuildPlans();
    rebuildPeriods();
    redraw();
    Q_EMIT loadFinished();
}

void PurchaseView::onCouponEdited(const QString &text)
{
    // With no coupon state shown there is nothing to clear.
    if (!m_appliedCoupon && !m_couponMessage && !m_couponError)
        return;
    // An edit that trims back to the applied code, such as an added trailing space, keeps the
    // coupon; any other edit drops it so the price returns to the original.
    if (m_appliedCoupon && m_appliedCoupon->code == text.trimmed())
        return;
    m_appliedCoupon.reset();
    m_couponMessage.reset();
    m_couponError.reset();
    rebuildCheck();
    redraw();
}

// Checks the field's code against the selected plan on the backend. The flag blocks a second check
// while one runs, and the plan id is copied before awaiting because the plan pointer points into
// m_plans.
QCoro::Task<> PurchaseView::verifyCoupon()
{
    const BffPlan *plan = selectedPlan();
    if (!plan || m_verifyingCoupon)
        co_return;
    const QString planId = plan->id;
    const QString code = m_couponField->text().trimmed();
    // An empty code is answered locally: the coupon is dropped and the error line asks for one,
    // without a backend call.
    if (code.isEmpty()) {
        m_appliedCoupon.reset();
        m_couponMessage.reset();
        m_couponError = QStringLiteral("请输入优惠券码");
        rebuildCheck();
        redraw();
        Q_EMIT couponChecked();
        co_return;
    }
    m_verifyingCoupon = true;
    m_couponError.reset();
    m_couponMessage.reset();
    redraw();
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<BackendOutcome<BffCoupon>> coupon =
        co_await callBackendFor(this, service->checkCoupon(code, planId));
    if (!coupon)
        co_return;
    if (coupon->answer) {
        m_appliedCoupon = coupon->answer;
        m_couponMessage = (coupon->answer->name.isEmpty() ? QStringLiteral("优惠券") : coupon->answer->name) +
                          QStringLiteral(" 已应用");
        m_couponError.reset();
        rebuildCheck();
    } else if (!coupon->sessionRefused) {
        m_appliedCoupon.reset();
        m_couponMessage.reset();
        m_couponError = coupon->errorText();
        rebuildCheck();
    }
    m_verifyingCoupon = false;
    redraw();
    Q_EMIT couponChecked();
}

// Copies plan, period, method, payable amount and coupon before the first await, so later awaits
// work on the choice as it was pressed. The page stays busy from here until the end, unless the
// page went away during a call.
QCoro::Task<> PurchaseView::handlePay()
{
    const BffPlan *plan = selectedPlan();
    if (!plan) {
        notify(QStringLiteral("未找到当前套餐，请稍后重试"));
        Q_EMIT payFinished();
        co_return;
    }
    if (!m_checkResult) {
        notify(QStringLiteral("请先选择套餐周期以计算价格"));
        Q_EMIT payFinished();
        co_return;
    }
    const QString planId = plan->id;
    const QString period = m_selectedPeriod;
    const QString method = m_paymentMethod;
    const qint64 payable = m_checkResult->payableFen;
    const std::optional<QString> couponCode =
        m_appliedCoupon ? std::optional<QString>(m_appliedCoupon->code) : std::nullopt;
    m_payingPeriod = period;
    redraw();
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<BackendOutcome<QList<BffOrder>>> orders = co_await callBackendFor(this, service->fetchOrders());
    if (!orders)
        co_return;
    std::optional<QString> urlText;
    std::exception_ptr error = orders->error;
    bool refused = orders->sessionRefused;
    if (orders->answer) {
        const QList<BffOrder> &known = *orders->answer;
        // The first order with status 0 and a trade number is taken as the pending one.
        const auto pending = std::find_if(known.begin(), known.end(), [](const BffOrder &order) {
            return order.status == 0 && !order.tradeNo.isEmpty();
        });
        std::optional<BackendOutcome<QString>> link;
        // The pending order is checked out again only when no coupon is applied and it matches
        // amount, plan and period; a pending period "year_price" matches a selected "year" when
        // its total equals the payable amount.
        if (pending != known.end() && !couponCode && pending->totalAmountFen == payable && !pending->planId.isEmpty() &&
            pending->planId == planId &&
            (pending->period == period || pending->period == period + QStringLiteral("_price"))) {
            link = co_await callBackendFor(this, service->checkoutOrder(method, pending->tradeNo));
        } else {
            if (pending != known.end()) {
                // A pending order that will not cancel does not stop the new one.
                const std::optional<BackendOutcome<void>> cancelled =
                    co_await callBackendFor(this, service->cancelOrder(pending->tradeNo));
                if (!cancelled)
                    co_return;
            }
            // When the order fetch itself failed, none of this runs and its error is reported
            // below.
            link = co_await callBackendFor(this, service->createOrder(method, period, planId, couponCode));
        }
        if (!link)
            co_return;
        urlText = link->answer;
        error = link->error;
        refused = link->sessionRefused;
    }
    if (const std::optional<OrderCreatedNoUrlException> noUrl = orderCreatedWithoutUrl(error)) {
        // This failure is handled here, so the generic error notice below does not also fire for
        // it.
        error = nullptr;
        // The order exists without an address: its checkout may still give one.
        if (noUrl->tradeNo() && !noUrl->tradeNo()->isEmpty()) {
            const std::optional<BackendOutcome<QString>> checkedOut =
                co_await callBackendFor(this, service->checkoutOrder(method, *noUrl->tradeNo()));
            if (!checkedOut)
                co_return;
            if (checkedOut->answer && isOpenablePaymentUrl(*checkedOut->answer))
                urlText = checkedOut->answer;
            refused = checkedOut->sessionRefused;
        }
        // Without an address and without a refused session the user is pointed to the order
        // records, or given the backend's own message.
        if (!urlText && !refused)
            notify(noUrl->message().isEmpty() ? QStringLiteral("订单已创建，请前往购买记录继续支付")
                                              : noUrl->message());
    }
    // A refused session has gone to the sign-in side: the page shows nothing of its own.
    if (error && !refused) {
        notify(userFacingErrorMessage(error));
    } else if (urlText) {
        // openPayment gives false only when the page went away while the system was prepared;
        // nothing here may touch it then.
        const bool stayed = co_await openPayment(*urlText);
        if (!stayed)
            co_return;
    }
    m_payingPeriod.reset();
    redraw();
    Q_EMIT payFinished();
}

// Opens the payment address and covers the page with the overlay. The result is true while the
// page still exists; an address that cannot be opened only gives a notice.
QCoro::Task<bool> PurchaseView::openPayment(QString urlText)
{
    if (!isOpenablePaymentUrl(urlText)) {
        notify(QStringLiteral("无法打开链接: ") + urlText);
        co_return true;
    }
    // Switching the system proxy off may outlast the page.
    QPointer<PurchaseView> alive(this);
    // The expiry before paying is what the watch compares against; without a renewal it has none.
    m_expiresAtBeforePayment = hasRenewal() ? m_me->subscription->expiresAt : std::nullopt;
    co_await systemControllerExt().prepareExternalPayment();
    if (!alive)
        co_return false;
    openPaymentUrl(urlText);
    m_paymentSuccess = false;
    m_overlay->setPaid(false);
    // The overlay covers the whole view, and is raised above the snack bar and the scaffold.
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlay->raise();
    // Keyboard focus stays on the overlay: the page below takes no input while it shows.
    m_scaffold->setEnabled(false);
    m_overlay->setFocus();
    // The watch is started last, with the expiry captured before the preparation.
    m_watch->start(m_expiresAtBeforePayment);
    co_return true;
}

// Raises both providers' triggers so that readers of the cached account redraw and the account is
// loaded again.
void PurchaseView::announceFreshAccount()
{
    // The snapshot's readers (subscription card) redraw; the account card loads the account again.
    m_container.notifier(bffMeCacheTriggerProvider).add();
    m_container.notifier(bffRefreshTriggerProvider).add();
}

// The overlay turns to its paid state. It closes by itself after closeDelay only while the
// application is active; otherwise it waits for its own close request, since onApplicationState
// ignores a shown overlay.
void PurchaseView::onPaid()
{
    announceFreshAccount();
    m_paymentSuccess = true;
    m_overlay->setPaid(true);
    if (m_lifecycleState == Qt::ApplicationActive) {
        m_closeTimer.setInterval(m_timing.closeDelay);
        m_closeTimer.start();
    }
}

// Watch and timer stop first so neither can start a second close while the account is fetched. An
// empty outcome or a refused session leaves the overlay up; any other result, failure included,
// closes it, announces the account and goes to the dashboard, connecting first when asked.
QCoro::Task<> PurchaseView::closeOverlayAndGoHome(AfterClose after)
{
    m_watch->stop();
    m_closeTimer.stop();
    const std::shared_ptr<BffService> service = m_service;
    // Any other failure is no reason to keep the overlay.
    const std::optional<BackendOutcome<BffMeResponse>> me = co_await callBackendFor(this, service->fetchMe());
    if (!me || me->sessionRefused)
        co_return;
    m_overlay->hide();
    m_scaffold->setEnabled(true);
    m_paymentSuccess = false;
    m_expiresAtBeforePayment.reset();
    announceFreshAccount();
    appController().toPage(PageLabel::dashboard);
    if (after == AfterClose::connect)
        PrimaryControlBar::handleMainToggle(m_container, true);
    Q_EMIT overlayClosed();
}

// The state is recorded for onPaid; on returning to the foreground with no overlay shown the
// account is fetched again.
void PurchaseView::onApplicationState(Qt::ApplicationState state)
{
    m_lifecycleState = state;
    if (state != Qt::ApplicationActive || isOverlayShown())
        return;
    QCoro::connect(refreshAccount(), this, [] {});
}

// The result is discarded: the page's own account is replaced only by the next load.
QCoro::Task<> PurchaseView::refreshAccount()
{
    // The backend client keeps the fresh account; the page keeps its own until it loads again.
    const std::shared_ptr<BffService> service = m_service;
    co_await callBackendFor(this, service->fetchMe());
}
