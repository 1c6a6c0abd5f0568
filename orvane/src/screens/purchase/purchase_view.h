#pragma once

// The page for buying or renewing a plan: the plans and the account loaded, a plan, a billing period and a
// payment method chosen, a coupon verified, the price in yuan from integer fen, and the pay button. Paying creates
// (or reuses) an order, opens its payment page in the default browser, covers the page with the return overlay and
// watches the account until the plan's expiry moves forward; then the dashboard follows. The header action opens
// the order history. The page keeps its own account snapshot until it loads again.

#include "providers/subscription.h"
#include "screens/purchase/payment_watch.h"
#include "services/bff_coupon.h"
#include "services/bff_me_response.h"
#include "services/bff_order_check_result.h"
#include "services/bff_plan.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class BffService;
class BusyButton;
class CommonScaffold;
class GridLayout;
class PaymentReturnOverlay;
class ProviderContainer;
class PurchaseChoiceCard;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class SnackBar;
class ThemedLabel;

class PurchaseView : public QWidget
{
    Q_OBJECT
public:
    struct Timing
    {
        PaymentWatch::Timing watch;
        std::chrono::milliseconds closeDelay{3000};
    };

    PurchaseView(ProviderContainer &container, Timing timing, QWidget *parent = nullptr);
    explicit PurchaseView(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<> load();

    const std::optional<BffOrderCheckResult> &checkResult() const
    {
        return m_checkResult;
    }
    const std::optional<QString> &selectedPlanId() const
    {
        return m_selectedPlanId;
    }
    const QString &selectedPeriod() const
    {
        return m_selectedPeriod;
    }
    bool isOverlayShown() const;
    bool isPaymentSuccess() const
    {
        return m_paymentSuccess;
    }
    bool isWatching() const
    {
        return m_watch->isRunning();
    }
    bool isCloseTimerRunning() const
    {
        return m_closeTimer.isActive();
    }

Q_SIGNALS:
    void loadFinished();
    void couponChecked();
    // A pay press has ended (the browser opened or not).
    void payFinished();
    // A notice the page showed (also without a status manager to draw it).
    void noticeShown(const QString &text);
    void overlayClosed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildReady();
    QWidget *buildCouponCard();
    QWidget *buildPaymentMethods();
    void redraw();
    void rebuildPlans();
    void rebuildPeriods();
    void fillPeriods();
    void orderTabStops();
    void sizePlanCard(PurchaseChoiceCard *card);
    void updateSummary();
    void updateCouponLines();
    void updatePayButton();
    void applyWidth();
    const BffPlan *selectedPlan() const;
    void rebuildCheck();
    void selectPlan(const QString &planId);
    void selectPeriod(const QString &period);
    void onCouponEdited(const QString &text);
    void notify(const QString &text);
    QCoro::Task<> verifyCoupon();
    QCoro::Task<> handlePay();
    // False when the page went meanwhile.
    QCoro::Task<bool> openPayment(QString urlText);
    enum class AfterClose
    {
        stay,
        connect
    };
    QCoro::Task<> closeOverlayAndGoHome(AfterClose after);
    // The account changed on the backend: the dashboard's cards show it.
    void announceFreshAccount();
    void onPaid();
    void onApplicationState(Qt::ApplicationState state);
    QCoro::Task<> refreshAccount();
    bool hasRenewal() const;

    ProviderContainer &m_container;
    std::shared_ptr<BffService> m_service;
    Timing m_timing;

    QList<BffPlan> m_plans;
    std::optional<QString> m_selectedPlanId;
    std::optional<BffMeResponse> m_me;
    std::optional<BffCoupon> m_appliedCoupon;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<QString> m_payingPeriod;
    bool m_verifyingCoupon = false;
    std::optional<QString> m_couponError;
    std::optional<QString> m_couponMessage;
    QString m_paymentMethod = QStringLiteral("10");
    QString m_selectedPeriod = QStringLiteral("year");
    bool m_periodsExpanded = false;
    std::optional<BffOrderCheckResult> m_checkResult;
    bool m_paymentSuccess = false;
    std::optional<QString> m_expiresAtBeforePayment;
    Qt::ApplicationState m_lifecycleState = Qt::ApplicationActive;
    PaymentWatch *m_watch;
    QTimer m_closeTimer;

    CommonScaffold *m_scaffold;
    QStackedWidget *m_states;
    QLabel *m_errorText;
    QWidget *m_ready;
    ThemedLabel *m_extendLine;
    QLabel *m_planHeading;
    QWidget *m_planArea;
    GridLayout *m_planGrid;
    QWidget *m_periodArea;
    GridLayout *m_periodGrid;
    QLineEdit *m_couponField;
    BusyButton *m_verifyButton;
    QLabel *m_couponHint;
    ThemedLabel *m_couponMessageLine;
    ThemedLabel *m_couponErrorLine;
    QVBoxLayout *m_summary;
    QWidget *m_summaryCard;
    QList<PurchaseChoiceCard *> m_methodChips;
    BusyButton *m_payButton;
    PaymentReturnOverlay *m_overlay;
    SnackBar *m_snackBar;
    int m_planColumns = 0;
    int m_periodColumns = 0;
    bool m_compactPlans = false;
    // How the verify button takes the focus back after a check it gave the focus away for.
    std::optional<Qt::FocusReason> m_verifyFocusReturn;
};
