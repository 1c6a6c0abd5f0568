/*
 * Shows the account's orders in a stack of four pages: loading, error, empty and the card list.
 * showState picks among them from m_loading, m_loadError and the model's row count, and load calls
 * it after changing these. load fetches the orders into OrderListModel. The list's actionRequested
 * carries a row and an action to payOrder or cancelOrder, which call the backend through
 * callBackendFor, report through notify or the global error notifier, and reload the list. The pay
 * and cancel coroutines check a QPointer after awaits that may outlast the view.
 */
#include "screens/purchase/order_history_view.h"

#include "app/global_state.h"
#include "app/system_controller_ext.h"
#include "screens/auth/backend_call.h"
#include "screens/common/centred_column.h"
#include "screens/common/themed_label.h"
#include "screens/purchase/order_card_delegate.h"
#include "screens/purchase/order_list_model.h"
#include "screens/purchase/order_list_view.h"
#include "screens/purchase/order_texts.h"
#include "screens/purchase/payment_link.h"
#include "services/bff_errors.h"
#include "services/bff_service.h"
#include "services/user_facing_error.h"
#include "widgets/common_button.h"
#include "widgets/common_dialog.h"
#include "widgets/empty_states.h"
#include "widgets/modal_overlay.h"
#include "widgets/scaffold.h"
#include "widgets/snack_bar.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// "取消订单" asks first; anything but "确定取消" counts as no.
QCoro::Task<bool> confirmCancel(QWidget *context)
{
    auto *text = new ThemedLabel(QStringLiteral("确定要取消该订单吗？取消后需重新下单才能支付。"), TypeRole::bodyMedium,
                                 [](const ColorScheme &scheme) { return scheme.onSurface; });
    text->setWordWrap(true);
    auto *keep = new CommonButton(QStringLiteral("我再想想"), CommonButton::Kind::text);
    keep->setObjectName(QStringLiteral("keepOrderButton"));
    auto *confirm = new CommonButton(QStringLiteral("确定取消"), CommonButton::Kind::text);
    confirm->setObjectName(QStringLiteral("confirmCancelButton"));
    // Each button closes the overlay with its own answer; the button is the connection's context,
    // so the connection goes with it.
    QObject::connect(keep, &QAbstractButton::clicked, keep, [keep] { ModalOverlay::closeFrom(keep, false); });
    QObject::connect(confirm, &QAbstractButton::clicked, confirm,
                     [confirm] { ModalOverlay::closeFrom(confirm, true); });
    auto *dialog = new CommonDialog(QStringLiteral("取消订单"), text, {keep, confirm});
    dialog->setObjectName(QStringLiteral("cancelOrderDialog"));
    const QVariant answer = co_await showCommonDialog(context, dialog);
    co_return answer.isValid() && answer.toBool();
}

// The payment page's address for a pending order: a new order of its plan and period.
QCoro::Task<QString> orderPaymentUrl(std::shared_ptr<BffService> service, BffOrder order)
{
    // The error is thrown before any request, so an order without a plan never reaches
    // createOrder.
    if (order.planId.isEmpty())
        throw BffError(QStringLiteral("订单缺少套餐信息，请返回购买页重新下单"));
    co_return co_await service->createOrder(QStringLiteral("10"), OrderTexts::periodParam(order.period), order.planId);
}

bool isOrderCreatedWithoutUrl(const std::exception_ptr &error)
{
    // A null pointer means no error; otherwise the exception is rethrown only to test its type.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const OrderCreatedNoUrlException &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

OrderHistoryView::OrderHistoryView(ProviderContainer &, QWidget *parent)
    : QWidget(parent), m_service(BffService::instance())
{
    setObjectName(QStringLiteral("orderHistoryView"));
    m_states = new QStackedWidget;
    auto *loading = new CommonCircleLoading;
    loading->setObjectName(QStringLiteral("ordersLoading"));
    // Pages are added in the order 0 loading, 1 error, 2 empty, 3 list, and showState relies on
    // these indices.
    m_states->addWidget(centredColumn({loading}));

    m_errorText =
        new ThemedLabel(QString(), TypeRole::bodyMedium, [](const ColorScheme &scheme) { return scheme.error; });
    m_errorText->setObjectName(QStringLiteral("ordersLoadError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    auto *retry = new CommonButton(QStringLiteral("重试"), CommonButton::Kind::filled);
    retry->setObjectName(QStringLiteral("ordersRetryButton"));
    // Retry starts a fresh load tied to this view; its completion is ignored.
    connect(retry, &QAbstractButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
    m_states->addWidget(centredColumn({m_errorText, retry}));

    auto *empty = new ThemedLabel(QStringLiteral("暂无订单记录"), TypeRole::bodyLarge,
                                  [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; });
    empty->setObjectName(QStringLiteral("ordersEmpty"));
    m_states->addWidget(centredColumn({empty}));

    m_model = new OrderListModel(this);
    m_delegate = new OrderCardDelegate(this);
    m_list = new OrderListView(m_model);
    m_list->setObjectName(QStringLiteral("orderList"));
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The cards keep 16 from the sides (the delegate) and from the app bar.
    m_list->setStyleSheet(QStringLiteral("QListView { padding-top: 16px; background: transparent; }"));
    m_list->setUniformItemSizes(false);
    // The cards are as wide as the list: laid out again when the window's width changes.
    m_list->setResizeMode(QListView::Adjust);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_states->addWidget(m_list);
    connect(m_list, &OrderListView::actionRequested, this, [this](int row, OrderCardItem::Action action) {
        // The order is copied here and passed by value because the reload inside either action
        // resets the model, after which the row could name other data.
        const BffOrder order = m_model->order(row);
        QCoro::connect(action == OrderCardItem::Action::pay ? payOrder(order) : cancelOrder(order), this, [] {});
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BaseScaffold(QStringLiteral("订单记录"), {}, m_states));
    m_snackBar = new SnackBar(this);
    // m_loading starts true, so the loading page shows until the first load ends.
    showState();
    QCoro::connect(load(), this, [] {});
}

void OrderHistoryView::showState()
{
    if (m_loading)
        m_states->setCurrentIndex(0);
    else if (m_loadError)
        m_states->setCurrentIndex(1);
    else
        m_states->setCurrentIndex(m_model->rowCount() == 0 ? 2 : 3);
    // The label follows m_loadError and is empty when there is none.
    m_errorText->setText(m_loadError.value_or(QString()));
}

void OrderHistoryView::notify(const QString &text, const QString &tradeNo)
{
    // The card of the order acted on stays in sight, its status chip included.
    QRect card;
    // The loop keeps the last matching row; when the list is hidden or no trade number matches,
    // card stays an empty QRect.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->order(row).tradeNo == tradeNo && m_list->isVisible()) {
            const QRect item = m_list->visualRect(m_model->index(row));
            // visualRect is in viewport coordinates; mapping its corner to this widget gives the
            // rect in the frame of the snack bar's parent.
            card = QRect(m_list->viewport()->mapTo(this, item.topLeft()), item.size());
        }
    }
    m_snackBar->showMessage(text, std::chrono::seconds(4), card);
    Q_EMIT noticeShown(text);
}

QCoro::Task<> OrderHistoryView::load()
{
    // Clearing the error before showState makes the loading page show even after a failed load.
    m_loading = true;
    m_loadError.reset();
    showState();
    // The local copy keeps the service alive for the whole await, whatever happens to the view.
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<BackendOutcome<QList<BffOrder>>> orders = co_await callBackendFor(this, service->fetchOrders());
    // An empty outcome ends the task without changing any state or emitting loadFinished.
    if (!orders)
        co_return;
    // A refused session leaves the list loading: the sign-in side decides.
    if (orders->answer) {
        m_model->setOrders(*orders->answer);
        m_loading = false;
    } else if (!orders->sessionRefused) {
        m_loading = false;
        QString text = errorTextForm(orders->error);
        // "Exception: " is 11 characters, so only that marker is removed, first occurrence only:
        // "Exception: timeout" becomes "timeout".
        const int marker = text.indexOf(QStringLiteral("Exception: "));
        if (marker >= 0)
            text.remove(marker, 11);
        m_loadError = text;
    }
    showState();
    Q_EMIT loadFinished();
}

QCoro::Task<> OrderHistoryView::payOrder(BffOrder order)
{
    // Only a pending order (status 0) is paid; anything else returns without a signal.
    if (order.status != 0)
        co_return;
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<BackendOutcome<QString>> link = co_await callBackendFor(this, orderPaymentUrl(service, order));
    if (!link)
        co_return;
    // An order created without a payment address gets a message placed by its card instead of the
    // global error notifier.
    if (isOrderCreatedWithoutUrl(link->error)) {
        notify(QStringLiteral("支付链接暂时失效，请稍后重试或刷新列表后再点「去支付」"), order.tradeNo);
    } else if (link->error && !link->sessionRefused) {
        globalState().showErrorNotifier(link->error);
        Q_EMIT noticeShown(link->errorText());
    } else if (link->answer) {
        // Switching the system proxy off and loading the list again may outlast the view.
        QPointer<OrderHistoryView> alive(this);
        if (isOpenablePaymentUrl(*link->answer)) {
            // The preparation finishes before the browser is asked to open the page.
            co_await systemControllerExt().prepareExternalPayment();
            if (alive)
                openPaymentUrl(*link->answer);
        } else {
            // An address that is not http or https with a host is shown in the message rather than
            // opened.
            notify(QStringLiteral("无法打开支付链接: ") + *link->answer, order.tradeNo);
        }
        // The reload runs whether or not the page was opened.
        if (alive)
            co_await load();
        if (!alive)
            co_return;
    }
    Q_EMIT actionFinished();
}

QCoro::Task<> OrderHistoryView::cancelOrder(BffOrder order)
{
    // Cancelling needs a pending status and a trade number, the one key the cancel request takes.
    if (!OrderListModel::isActionable(order))
        co_return;
    // The dialog and the reload may outlast the view.
    QPointer<OrderHistoryView> alive(this);
    const bool confirmed = co_await confirmCancel(this);
    if (!alive)
        co_return;
    // Declining still emits actionFinished, so listeners see the action end.
    if (!confirmed) {
        Q_EMIT actionFinished();
        co_return;
    }
    const std::shared_ptr<BffService> service = m_service;
    const std::optional<BackendOutcome<void>> cancelled =
        co_await callBackendFor(this, service->cancelOrder(order.tradeNo));
    if (!cancelled)
        co_return;
    // The error text is lowered so the English checks below match whatever case the backend uses.
    const QString text = errorTextForm(cancelled->error).toLower();
    if (cancelled->answer) {
        notify(QStringLiteral("订单已取消"), order.tradeNo);
        co_await load();
    } else if (cancelled->sessionRefused) {
        // The sign-in side decides; the view shows nothing of its own.
    } else if (text.contains(QStringLiteral("only cancel pending")) ||
               text.contains(QStringLiteral("只能取消待支付")) || text.contains(QStringLiteral("pending orders"))) {
        // The order is no longer pending, so the list reloads first and the notice then finds the
        // card in its new state.
        co_await load();
        if (alive)
            notify(QStringLiteral("该订单状态已变更，已刷新列表"), order.tradeNo);
    } else {
        globalState().showErrorNotifier(cancelled->error);
        Q_EMIT noticeShown(cancelled->errorText());
    }
    // The reload may have outlived the view, hence the check before the signal.
    if (alive)
        Q_EMIT actionFinished();
}
