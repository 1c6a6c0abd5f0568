// Buying a plan against the fixture backend, the default browser replaced by a recorder: the page's price, coupons,
// the order the pay button makes, the return overlay and the watch on the account (paid, never paid, signed out,
// refused, the session then checked again), links that are not http(s), and the order history's pay and cancel. Grabs
// in both themes at 400 and 1,200 pixels.

#include "app/app_controller.h"
#include "app/guarded_zone.h"
#include "app/proxy_client.h"
#include "bff_test_support.h"
#include "common/debouncer.h"
#include "common/error_text.h"
#include "fixture_backend_process.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/account/account_status_card.h"
#include "screens/account/subscription_status_card.h"
#include "screens/common/themed_label.h"
#include "screens/purchase/order_card_delegate.h"
#include "screens/purchase/order_history_view.h"
#include "screens/purchase/order_list_model.h"
#include "screens/purchase/order_list_view.h"
#include "screens/purchase/payment_return_overlay.h"
#include "screens/purchase/purchase_choice_card.h"
#include "screens/purchase/purchase_icons.h"
#include "screens/purchase/purchase_view.h"
#include "sign_in_test_support.h"
#include "support/accessibility_tree.h"
#include "support/browser_recorder.h"
#include "support/grabs.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "widgets/busy_button.h"
#include "widgets/common_button.h"
#include "widgets/empty_states.h"
#include "widgets/focus_ring.h"
#include "widgets/theme.h"

#include <QDesktopServices>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

// Each test signs an account in to a local fixture backend, opens the purchase page in a window,
// and drives it with clicks, keys and accessibility actions. Any URL the page opens goes to a
// recorder instead of a browser.
class PurchaseViewTest : public QObject
{
    Q_OBJECT

private:
    // The backend is started once for the whole case and reset before each test. Tests bend its
    // answers with addFault (path, status, body, delay, times) and read back what it received.
    FixtureBackendProcess m_backend;
    // Holds what resetBffClientState returns for the current sign-in; each signIn replaces it.
    BffTestStores m_stores;
    // Receives every URL given to QDesktopServices for the schemes registered in initTestCase;
    // `opened` is cleared before each test.
    BrowserRecorder m_browser;
    // A fresh container is made for each test and destroyed last in cleanup, after everything that
    // reads from it.
    std::unique_ptr<ProviderContainer> m_container;
    // Keeps the listen subscriptions made in init until cleanup clears them, before the container
    // goes.
    std::vector<Subscription> m_watching;
    // The window takes the view, so resetting it destroys the view and its payment watch, as
    // leavingThePageLeavesNoTimer shows.
    std::unique_ptr<SignInWindow> m_window;
    // Raw and not owning: valid only while m_window lives, and set back to null in cleanup.
    PurchaseView *m_view = nullptr;

    // A QVERIFY inside a helper returns from the helper, not from the test, but the failure is
    // still recorded.
    void signIn(const QString &email)
    {
        // The client is pointed at this run's backend address before logging in, so no state from
        // an earlier test's sign-in is used.
        m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
        // Any email is signed in with the fixture's demo password; outcomeOf waits for the task to
        // finish.
        QVERIFY(outcomeOf(BffService::instance()->login(email, FixtureBackendProcess::demoPassword)).value);
    }

    std::optional<QString> storedToken() const
    {
        // Blocks until the token store answers; an empty result means the account has been signed
        // out.
        return QCoro::waitFor(BffService::instance()->getToken());
    }

    // The purchase page of the signed-in account in a window, its plans loaded.
    void open(int width = 1200)
    {
        // The payment watch polls every 20 ms and gives up after 600 ms, so tests of a payment
        // that never comes finish quickly. A zero close delay makes closing the overlay immediate.
        PurchaseView::Timing timing;
        timing.watch.interval = std::chrono::milliseconds(20);
        timing.watch.deadline = std::chrono::milliseconds(600);
        timing.closeDelay = std::chrono::milliseconds(0);
        m_view = new PurchaseView(*m_container, timing);
        // The spy is connected before the window is built, so a loadFinished emitted while the
        // window is shown is still counted.
        QSignalSpy loaded(m_view, &PurchaseView::loadFinished);
        m_window = std::make_unique<SignInWindow>(m_view, width);
        QVERIFY(loaded.wait(10000));
    }

    template <class T = QWidget>
    T *child(const QString &name, QWidget *in = nullptr) const
    {
        // With no `in` given, the search covers the whole window, so views pushed later, such as
        // the order history, are found too.
        QWidget *root = in ? in : &m_window->window;
        return root->findChild<T *>(name);
    }

    QString textOf(const QString &name) const
    {
        auto *label = child<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    void click(const QString &name)
    {
        // Objects are found by objectName; the two checks name the missing or disabled widget in
        // the failure message.
        QWidget *target = child(name);
        QVERIFY2(target, qPrintable(name));
        QVERIFY2(target->isEnabled(), qPrintable(name));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }

    // Presses pay and waits until the press has ended.
    void pay()
    {
        QSignalSpy finished(m_view, &PurchaseView::payFinished);
        click(QStringLiteral("payButton"));
        // QSignalSpy::wait only waits for a new emission, so a press that finished during the
        // click must be caught by isEmpty first; otherwise the wait would time out.
        QVERIFY(!finished.isEmpty() || finished.wait(10000));
    }

    void verifyCoupon(const QString &code)
    {
        auto *field = child<QLineEdit>(QStringLiteral("couponField"));
        // Selecting everything first makes the typed code replace any earlier one instead of being
        // appended to it.
        field->selectAll();
        QTest::keyClicks(field, code);
        // The spy is made after typing, so only the check started by the button is counted.
        QSignalSpy checked(m_view, &PurchaseView::couponChecked);
        click(QStringLiteral("verifyCouponButton"));
        // An empty code is answered at once.
        QVERIFY(!checked.isEmpty() || checked.wait(10000));
    }

    // The last order/save request's body.
    Json lastSavedOrder() const
    {
        // Every recorded request is scanned and the last match wins. With no save request, the
        // result is an empty Json, and callers reading it get their default values.
        Json found;
        for (const Json &request : m_backend.requests())
            if (request.value("path", "") == "/v3/client/order/save")
                found = Json::parse(request.value("body", "{}"));
        return found;
    }

    // What a user does on the opened payment page: press its pay button (a POST to the page).
    void payInBrowser(const QUrl &url)
    {
        QNetworkAccessManager network;
        // NoProxy sends the POST straight to the local fixture whatever the machine's proxy
        // settings are.
        network.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        // The reply is owned here and deleted when the helper returns, after its status and body
        // have been read.
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The page must answer 200 with "paid" in its body; only then has the backend marked the
        // order paid.
        QVERIFY(reply->readAll().contains("paid"));
    }

    // Pays (the overlay then closed) and opens the order history from the header; the history once its one order
    // has loaded and its page has come in, none when it did not.
    OrderHistoryView *payAndOpenTheHistory()
    {
        pay();
        click(QStringLiteral("paymentOverlayButton"));
        // Gives back null instead of failing, so each caller decides with its own QVERIFY.
        if (!QTest::qWaitFor([this] { return !m_view->isOverlayShown(); }, 10000))
            return nullptr;
        click(QStringLiteral("orderHistoryAction"));
        OrderHistoryView *history = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                history = child<OrderHistoryView>(QStringLiteral("orderHistoryView"));
                // Waiting for one row and for the navigator to stop animating ensures card
                // geometry and focus targets have settled before callers use them.
                return history && history->model()->rowCount() == 1 && !m_window->navigator->isAnimating();
            },
            10000);
        return shown ? history : nullptr;
    }

    // An action button of a card of the history.
    static QAbstractButton *orderAction(OrderHistoryView *history, int row, OrderCardItem::Action action)
    {
        const QList<OrderCardItem *> items = history->list()->items();
        // Null when the list has fewer cards than `row`.
        return row < items.size() ? items[row]->button(action) : nullptr;
    }

    // The actions the history's cards show that assistive technology cannot reach as a focusable, named button
    // with a press, lying within its card: "<row> <name>".
    static QStringList unreachableOrderActions(OrderHistoryView *history, const QList<AccessibleNode> &tree)
    {
        QStringList missing;
        QListView *list = history->list();
        for (int row = 0; row < history->model()->rowCount(); ++row) {
            // Orders that are not actionable show no buttons, so they are skipped instead of being
            // reported missing.
            if (!OrderListModel::isActionable(history->model()->order(row)))
                continue;
            const QRect item = list->visualRect(history->model()->index(row));
            // The item's rectangle is mapped to screen coordinates, because accessible interfaces
            // report their rectangles on the screen.
            const QRect card(list->viewport()->mapToGlobal(item.topLeft()), item.size());
            for (const QString &name : {QStringLiteral("取消订单"), QStringLiteral("去支付")}) {
                // A node must meet every condition at once: button role, exact name, focusable,
                // not invisible, inside this card, and offering the press action.
                const bool reached = std::any_of(tree.begin(), tree.end(), [&](const AccessibleNode &node) {
                    QAccessibleActionInterface *actions = node.interface->actionInterface();
                    return node.role == QAccessible::Button && node.name == name && node.state.focusable &&
                           !node.state.invisible && card.contains(node.interface->rect()) && actions &&
                           actions->actionNames().contains(QAccessibleActionInterface::pressAction());
                });
                if (!reached)
                    missing << QStringLiteral("%1 %2").arg(row).arg(name);
            }
        }
        return missing;
    }

    void saveGrab(QWidget &widget, const QString &name)
    {
        const QDir out(grabsFolder(QStringLiteral("purchase")));
        // Pending layout and paint events are delivered first, so the grab shows the page as it
        // now is.
        QCoreApplication::processEvents();
        QVERIFY(widget.grab().save(out.filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set to null before any view exists, so every test starts from the same state.
        setProxyClient(nullptr);
        // The expected texts throughout are the zh-CN strings, so this locale must be loaded
        // before any view is built.
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        // An exception nobody catches fails the running test with its text instead of passing
        // unnoticed.
        setUncaughtErrorSink([](std::exception_ptr error) { QFAIL(qPrintable(errorText(error))); });
        // Every scheme the link test tries, and not only http(s), goes to the recorder. A link
        // that was wrongly opened would therefore show up in m_browser.opened rather than leave
        // the test unseen.
        for (const char *scheme : {"http", "https", "file", "javascript", "weixin"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "open");
        QVERIFY(m_backend.start());
    }

    void cleanupTestCase()
    {
        // The same list as in initTestCase, so no handler that points at the recorder outlives it.
        for (const char *scheme : {"http", "https", "file", "javascript", "weixin"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        // Each test starts against a backend reset to its initial state; faults added by one test
        // do not reach the next.
        m_backend.reset();
        m_browser.opened.clear();
        // Light theme by default; the tests that need the dark theme set it themselves before
        // opening.
        setSignInTheme(false);
        m_container = std::make_unique<ProviderContainer>();
        // The app controller reads providers from this container, so it must be attached before
        // any view is made.
        appController().setContainer(m_container.get());
        m_container->notifier(initProvider).setState(true);
        // The system proxy starts off, so theOverlayButtonConnectsOnlyOnThePaidCard can see it
        // being switched on.
        m_container->notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &next) { next.systemProxy = false; });
        });
        // The listeners do nothing themselves; holding the subscriptions in m_watching is all they
        // are for.
        m_watching.push_back(m_container->listen(currentPageLabelProvider, [](PageLabel) {}));
        m_watching.push_back(m_container->listen(networkSettingProvider, [](const NetworkProps &) {}));
        // The page label starts at purchase, so a change to dashboard after payment can be seen.
        m_container->notifier(currentPageLabelProvider).setState(PageLabel::purchase);
    }

    void cleanup()
    {
        // A connect pressed on the paid card has nothing to start here.
        debouncer().cancel(FunctionTag::updateStatus);
        // The window goes first, so the view and its payment watch are destroyed while the
        // container and the controller are still there.
        m_window.reset();
        m_view = nullptr;
        m_watching.clear();
        // The controller lets go of the container before the container is destroyed.
        appController().detach();
        m_container.reset();
    }

    void thePageShowsTheSortedPlansAndThePriceOfTheYear()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // 标准版 sorts first and is selected, with its year.
        QCOMPARE(m_view->selectedPlanId(), QStringLiteral("2"));
        QCOMPARE(m_view->selectedPeriod(), QStringLiteral("year"));
        QVERIFY(child<PurchaseChoiceCard>(QStringLiteral("planCard_2"))->isSelected());
        // 25800 fen is shown as ¥258.00; with no coupon the payable amount is the same.
        QCOMPARE(textOf(QStringLiteral("summaryOriginal")), QStringLiteral("¥258.00"));
        QCOMPARE(textOf(QStringLiteral("summaryPayable")), QStringLiteral("¥258.00"));
        // Without a coupon the discount row does not exist at all, rather than being hidden.
        QVERIFY(!child(QStringLiteral("summaryDiscount")));
        // A renewal: the title and the extension line say so.
        QCOMPARE(textOf(QStringLiteral("title")), QStringLiteral("续费订阅"));
        QVERIFY(textOf(QStringLiteral("purchaseExtendLine"))
                    .startsWith(QStringLiteral("成功支付后您的账户有效期将延伸至")));

        // 基础版 has no half year: choosing it from half_year falls back to its year.
        click(QStringLiteral("periodCard_half_year"));
        // Plan 2's half year is priced at ¥138.00.
        QCOMPARE(textOf(QStringLiteral("summaryPayable")), QStringLiteral("¥138.00"));
        click(QStringLiteral("planCard_1"));
        // Plan 1 has no half year, so the choice falls back to its year, ¥150.00.
        QCOMPARE(m_view->selectedPeriod(), QStringLiteral("year"));
        QCOMPARE(textOf(QStringLiteral("summaryPayable")), QStringLiteral("¥150.00"));
        // Payment method 10 is chosen by default, and its label is drawn in white.
        auto *wechat = child<PurchaseChoiceCard>(QStringLiteral("paymentMethod_10"));
        QVERIFY(wechat->isSelected());
        QCOMPARE(wechat->findChild<QLabel *>()->palette().color(QPalette::WindowText), QColor(Qt::white));
        // Choosing method 11 takes the mark away from method 10, so only one method is chosen at a
        // time.
        click(QStringLiteral("paymentMethod_11"));
        QVERIFY(child<PurchaseChoiceCard>(QStringLiteral("paymentMethod_11"))->isSelected());
        QVERIFY(!child<PurchaseChoiceCard>(QStringLiteral("paymentMethod_10"))->isSelected());
    }

    void theNarrowLayoutFoldsThePeriods()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(400);
        // Counts the cards in the period selector that are not hidden; the toggle is one of these
        // cards.
        const auto shownPeriods = [this] {
            const auto cards = child(QStringLiteral("periodSelector"))->findChildren<PurchaseChoiceCard *>();
            return std::count_if(cards.begin(), cards.end(), [](QWidget *card) { return !card->isHidden(); });
        };
        // The toggle says what it does, with the kit's arrow after the words.
        const auto toggleReads = [this] {
            QWidget *toggle = child(QStringLiteral("periodsToggle"));
            auto *icon = toggle->findChild<QLabel *>(QStringLiteral("trailingIcon"));
            return std::pair(toggle->findChild<ThemedLabel *>()->text(),
                             icon && icon->isVisibleTo(toggle) ? icon->text() : QString());
        };
        QTRY_COMPARE(shownPeriods(), 5); // four periods and the toggle
        QCOMPARE(toggleReads(), std::pair(QStringLiteral("更多套餐"), QString(QChar(PurchaseIcons::expandMore))));
        click(QStringLiteral("periodsToggle"));
        // Unfolded: six periods and the toggle.
        QTRY_COMPARE(shownPeriods(), 7);
        QCOMPARE(toggleReads(), std::pair(QStringLiteral("收起"), QString(QChar(PurchaseIcons::expandLess))));
        // The month card exists once the periods are unfolded.
        QVERIFY(child(QStringLiteral("periodCard_month")));
        // Another plan folds them again; 基础版 has three periods and no toggle.
        click(QStringLiteral("planCard_1"));
        QTRY_COMPARE(shownPeriods(), 3);
        // The toggle is removed, not hidden, when a plan has too few periods to fold.
        QVERIFY(!child(QStringLiteral("periodsToggle")));
        click(QStringLiteral("planCard_2"));
        // Back on plan 2 the periods are folded again, although they were unfolded before the
        // switch.
        QTRY_COMPARE(shownPeriods(), 5);
    }

    void aFirstPurchaseReadsBuy()
    {
        // An account with no subscription yet.
        signIn(QStringLiteral("fresh@example.com"));
        open();
        QCOMPARE(textOf(QStringLiteral("title")), QStringLiteral("购买订阅"));
        // With nothing to extend, the extension line is hidden and the title reads as a purchase.
        QVERIFY(child(QStringLiteral("purchaseExtendLine"))->isHidden());
    }

    void buyingWithoutCouponOpensThePaymentAndThePaidPlanLeadsToTheDashboard()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        // Exactly one URL is opened, on the local fixture host and under /pay/.
        QCOMPARE(m_browser.opened.size(), 1);
        const QUrl url = m_browser.opened.first();
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(url.path().startsWith(QStringLiteral("/pay/")));
        const Json saved = lastSavedOrder();
        // The saved order carries the defaults chosen on the page: plan 2, year, method 10.
        QCOMPARE(saved.value("plan_id", ""), "2");
        QCOMPARE(saved.value("period", ""), "year");
        QCOMPARE(saved.value("method", ""), "10");
        // Without a coupon the key may be missing or null; either is accepted.
        QVERIFY(!saved.contains("coupon_code") || saved.at("coupon_code").is_null());
        QVERIFY(m_view->isOverlayShown());
        QVERIFY(m_view->isWatching());
        QCOMPARE(textOf(QStringLiteral("paymentOverlayTitle")), QStringLiteral("即将在浏览器中完成支付"));
        // While the overlay is up the coupon field is disabled.
        QVERIFY(!child(QStringLiteral("couponField"))->isEnabled());
        // The pay button stops turning once the payment page has been opened, even though the
        // watch is still running.
        QVERIFY(!child<BusyButton>(QStringLiteral("payButton"))->isBusy());

        // The user pays in the browser; the watch sees the expiry move and the dashboard follows.
        QSignalSpy closed(m_view, &PurchaseView::overlayClosed);
        payInBrowser(url);
        QVERIFY(closed.wait(10000));
        // Seeing the payment closes the overlay and switches the page label to the dashboard.
        QCOMPARE(m_container->read(currentPageLabelProvider), PageLabel::dashboard);
        QVERIFY(!m_view->isOverlayShown());
        QVERIFY(!m_view->isWatching());
        // The close timer is not left running after the overlay has closed.
        QVERIFY(!m_view->isCloseTimerRunning());
        // The cached account has been refreshed and now carries a subscription.
        QVERIFY(BffService::cachedMe()->subscription);
    }

    void whilePreparingThePayButtonTurnsAndTheChoiceHolds()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // The first order fetch of the pay flow is held for 400 ms, long enough to see the busy
        // state; `times` 1 lets later fetches through at once.
        m_backend.addFault(Json{{"path", "/v3/client/order/fetch"}, {"delay_ms", 400}, {"times", 1}});
        QSignalSpy finished(m_view, &PurchaseView::payFinished);
        click(QStringLiteral("payButton"));
        auto *button = child<BusyButton>(QStringLiteral("payButton"));
        QVERIFY(button->isBusy());
        // The pay button's ring is 20 pixels across, the coupon's 16.
        QCOMPARE(button->ringSize(), 20);
        QCOMPARE(child<BusyButton>(QStringLiteral("verifyCouponButton"))->ringSize(), 16);
        // The period cards do not react and a second press starts nothing.
        QTest::mouseClick(child(QStringLiteral("periodCard_month")), Qt::LeftButton);
        QCOMPARE(m_view->selectedPeriod(), QStringLiteral("year"));
        // The second press goes through QAbstractButton::click on the same button, so it cannot
        // miss it.
        m_view->findChild<BusyButton *>(QStringLiteral("payButton"))->click();
        QVERIFY(finished.wait(10000));
        QVERIFY(!button->isBusy());
        // One press in total: one finished signal, one saved order and one opened page.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(requestsTo(m_backend, "POST", "/v3/client/order/save"), 1);
        QCOMPARE(m_browser.opened.size(), 1);
    }

    void aPaymentSeenInTheBackgroundWaitsForTheUser()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        // The user is in the browser: the application is not the active one.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        payInBrowser(m_browser.opened.first());
        // The payment is seen while the application is inactive. The overlay turns to its paid
        // state, the watch stops, and no timer is started to close it.
        QTRY_VERIFY(m_view->isPaymentSuccess());
        QCOMPARE(textOf(QStringLiteral("paymentOverlayTitle")), QStringLiteral("订单已支付完成"));
        QVERIFY(!m_view->isWatching());
        QVERIFY(!m_view->isCloseTimerRunning());
        // Coming back does not close it either; its button does.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // Becoming active again does not close the overlay or start the close timer; only its
        // button closes it.
        QVERIFY(m_view->isOverlayShown());
        QVERIFY(!m_view->isCloseTimerRunning());
        QSignalSpy closed(m_view, &PurchaseView::overlayClosed);
        click(QStringLiteral("paymentOverlayButton"));
        QVERIFY(closed.wait(10000));
        // Closing from the paid card leads to the dashboard.
        QCOMPARE(m_container->read(currentPageLabelProvider), PageLabel::dashboard);
    }

    void aDetectedPaymentReachesTheDashboardCards()
    {
        signIn(QStringLiteral("fresh@example.com"));
        // Both dashboard cards are built on the same container before the purchase, so they must
        // follow it as it happens.
        TamskCloudStatusCard account(*m_container);
        SubscriptionStatusCard subscription(*m_container);
        QSignalSpy accountLoaded(&account, &TamskCloudStatusCard::loaded);
        // The account card's first load finishes before the payment, showing no subscription.
        QVERIFY(accountLoaded.wait(10000));
        QVERIFY(!account.snapshot()->subscription);
        QCOMPARE(subscription.state(), SubState::notSubscribed);
        open();
        pay();
        // Detected while the user is still in the browser: nothing closes the overlay, the cards follow anyway.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        payInBrowser(m_browser.opened.first());
        QTRY_VERIFY(m_view->isPaymentSuccess());
        QVERIFY(m_view->isOverlayShown());
        // The subscription card reaches the normal state and is hidden in it.
        QTRY_COMPARE(subscription.state(), SubState::normal);
        QVERIFY(subscription.isHidden());
        // The account card refreshes on its own to the account with the new subscription.
        QTRY_VERIFY(account.snapshot() && account.snapshot()->subscription);
        QCOMPARE(account.bodyKind(), QStringLiteral("subscription"));
        // Emits the active state again, so listeners that were told the application was inactive
        // see it back.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    }

    // The paid card reads "返回首页马上连接": its button switches the proxy on again; "我已完成支付" does not.
    void theOverlayButtonConnectsOnlyOnThePaidCard_data()
    {
        // One row pays in the browser before the button is pressed, the other presses the button
        // while still waiting.
        QTest::addColumn<bool>("paid");
        QTest::newRow("paid") << true;
        QTest::newRow("waiting") << false;
    }
    void theOverlayButtonConnectsOnlyOnThePaidCard()
    {
        QFETCH(bool, paid);
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        // The application stays inactive while paying, so seeing the payment does not close the
        // overlay before the button is pressed.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        if (paid) {
            payInBrowser(m_browser.opened.first());
            QTRY_VERIFY(m_view->isPaymentSuccess());
        }
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // The system proxy is off before the press, as init left it.
        QVERIFY(!m_container->read(networkSettingProvider).systemProxy);
        QSignalSpy closed(m_view, &PurchaseView::overlayClosed);
        click(QStringLiteral("paymentOverlayButton"));
        QVERIFY(closed.wait(10000));
        QCOMPARE(m_container->read(currentPageLabelProvider), PageLabel::dashboard);
        // The proxy is switched on, and a status update is queued on the debouncer, only from the
        // paid card; cleanup cancels the queued update.
        QCOMPARE(m_container->read(networkSettingProvider).systemProxy, paid);
        QCOMPARE(debouncer().isPending(FunctionTag::updateStatus), paid);
    }

    void thePeriodCardsMarkTheChoiceAndRaiseTheYear()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        const auto card = [this](const QString &period) {
            return child<PurchaseChoiceCard>(QStringLiteral("periodCard_") + period);
        };
        // A part counts as shown only if it exists and is visible, so a missing part reads the
        // same as a hidden one.
        const auto shows = [](QWidget *card, const char *name) {
            QWidget *part = card->findChild<QWidget *>(QString::fromLatin1(name));
            return part && part->isVisible();
        };
        // The chosen year: a check-circle at the end and no badge; the others neither.
        QVERIFY(shows(card(QStringLiteral("year")), "selectedMark"));
        QVERIFY(!shows(card(QStringLiteral("year")), "badge"));
        QVERIFY(!shows(card(QStringLiteral("month")), "selectedMark"));
        QVERIFY(!shows(card(QStringLiteral("month")), "badge"));
        click(QStringLiteral("periodCard_half_year"));
        // The mark moves to the chosen half year, and only then does the year card show its badge.
        QTRY_VERIFY(shows(card(QStringLiteral("half_year")), "selectedMark"));
        QVERIFY(shows(card(QStringLiteral("year")), "badge"));
        QCOMPARE(card(QStringLiteral("year"))->findChild<QLabel *>(QStringLiteral("badge"))->text(),
                 QStringLiteral("最多人选"));

        // The year card stands raised: below its surface its shadow darkens the page, below a flat card hardly.
        const auto shadeBelow = [](PurchaseChoiceCard *card) {
            // The whole window is grabbed, because the shadow lies outside the card's own bounds.
            const QImage shot = card->window()->grab().toImage();
            const QRectF surface = card->surfaceRect();
            // The point sampled is 2 pixels below the bottom edge of the surface, at its
            // horizontal centre.
            const QPoint below =
                card->mapTo(card->window(), QPoint(int(surface.center().x()), int(surface.bottom()) + 2));
            return qGray(shot.pixel(below));
        };
        QVERIFY(card(QStringLiteral("year"))->elevation() > card(QStringLiteral("month"))->elevation());
        // A lower grey value is darker; the year card must be at least 8 levels darker below than
        // a flat card.
        QVERIFY2(shadeBelow(card(QStringLiteral("year"))) + 8 < shadeBelow(card(QStringLiteral("month"))),
                 "no shadow under the year card");

        // The chosen payment chip ends in a check-circle too.
        QVERIFY(shows(child(QStringLiteral("paymentMethod_10")), "selectedMark"));
        QVERIFY(!shows(child(QStringLiteral("paymentMethod_11")), "selectedMark"));
        // The extension date follows the words without a gap.
        QVERIFY(QRegularExpression(QStringLiteral("^成功支付后您的账户有效期将延伸至\\d{4}年"))
                    .match(textOf(QStringLiteral("purchaseExtendLine")))
                    .hasMatch());
    }

    // What assistive technology reads: each group of cards a set of radio buttons named by their first lines and
    // checked by the choice, a press that chooses; the coupon field named by its label, the header action by its
    // words. No button goes unnamed and no name or description carries markup or an icon's glyph, on this page and
    // on the order history.
    void thePageReadsAsItLooks()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // The tree is a snapshot taken now; it must be taken again after the page changes, as it
        // is further down.
        QList<AccessibleNode> tree = accessibleTree(&m_window->window);
        const auto radio = [&tree](const QString &name) {
            const std::optional<AccessibleNode> node = accessibleNode(tree, QAccessible::RadioButton, name);
            // A missing radio button prints the whole tree, so the failure shows what was there
            // instead.
            if (!node)
                qWarning().noquote() << "missing" << name << "among:\n" << describeAccessibleTree(tree);
            return node;
        };
        // Plan names are read from the cards' own labels rather than written out here.
        const QString standardName =
            child<QLabel>(QStringLiteral("planName"), child(QStringLiteral("planCard_2")))->text();
        const QString basicName =
            child<QLabel>(QStringLiteral("planName"), child(QStringLiteral("planCard_1")))->text();
        const std::optional<AccessibleNode> standard = radio(standardName);
        const std::optional<AccessibleNode> basic = radio(basicName);
        const std::optional<AccessibleNode> year = radio(QStringLiteral("年付"));
        const std::optional<AccessibleNode> halfYear = radio(QStringLiteral("半年付"));
        const std::optional<AccessibleNode> wechat = radio(QStringLiteral("微信支付"));
        const std::optional<AccessibleNode> alipay = radio(QStringLiteral("支付宝"));
        QVERIFY(standard && basic && year && halfYear && wechat && alipay);
        // Each pair holds a radio button and whether it should be checked: only the current choice
        // in each group is.
        for (const auto &[node, checked] :
             {std::pair(standard, true), std::pair(basic, false), std::pair(year, true), std::pair(halfYear, false),
              std::pair(wechat, true), std::pair(alipay, false)}) {
            QVERIFY(node->state.checkable && node->state.focusable);
            QCOMPARE(bool(node->state.checked), checked);
        }
        // The description holds the price and the monthly average, 258 / 12 = 21.5, but no badge
        // while the year is chosen.
        QCOMPARE(year->interface->text(QAccessible::Description), QStringLiteral("¥ 258.00 月均约 ¥21.5 / 月"));
        QVERIFY(accessibleNode(tree, QAccessible::EditableText, QStringLiteral("优惠券")));
        QVERIFY(accessibleNode(tree, QAccessible::Button, QStringLiteral("我的订单")));
        // Every button has a name, and no name or description holds markup or an icon glyph.
        QCOMPARE(unnamedButtons(tree), QStringList());
        QCOMPARE(markedUpTexts(tree).join(QLatin1Char('\n')), QString());

        // The press action of the accessible interface chooses the half year, just as a click
        // does.
        halfYear->interface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_view->selectedPeriod(), QStringLiteral("half_year"));
        // The period cards were made anew: the old ones go first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tree = accessibleTree(&m_window->window);
        QVERIFY(radio(QStringLiteral("半年付"))->state.checked);
        QVERIFY(!radio(QStringLiteral("年付"))->state.checked);
        // Once the year is no longer chosen, its description gains the badge's words at the end.
        QCOMPARE(radio(QStringLiteral("年付"))->interface->text(QAccessible::Description),
                 QStringLiteral("¥ 258.00 月均约 ¥21.5 / 月 最多人选"));

        // The order history, with an order in it: the list reads its cards, and every action a card shows is a
        // named button the keyboard reaches and a press works, within the card.
        OrderHistoryView *history = payAndOpenTheHistory();
        QVERIFY(history);
        tree = accessibleTree(&m_window->window);
        QCOMPARE(unnamedButtons(tree), QStringList());
        QCOMPARE(markedUpTexts(tree).join(QLatin1Char('\n')), QString());
        QCOMPARE(unreachableOrderActions(history, tree), QStringList());
        QStringList cards;
        for (const AccessibleNode &node : tree) {
            // Only items whose parent is a list count as cards, so other list items in the tree
            // are left out.
            if (node.role == QAccessible::ListItem && node.interface->parent()->role() == QAccessible::List)
                cards << node.name;
        }
        QCOMPARE(cards.size(), 1);
        // A card's accessible name starts with the trade number, the pending status and the
        // period.
        QVERIFY2(cards.first().startsWith(QStringLiteral("订单号：") + history->model()->order(0).tradeNo +
                                          QStringLiteral(" 待支付 周期: 半年付")),
                 qPrintable(cards.first()));
    }

    // The cards of the history from the keyboard: Tab from the back button reaches each pending order's
    // "取消订单" and "去支付" in turn, their focus ring showing, the arrows move between them, Enter and Space press.
    void theOrderCardsAreWalkedByTheKeyboard()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // Key events only reach focus widgets in an active window, so the window is activated and
        // the test waits for it.
        m_window->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_window->window));
        OrderHistoryView *history = payAndOpenTheHistory();
        QVERIFY(history);
        QAbstractButton *cancel = orderAction(history, 0, OrderCardItem::Action::cancel);
        QAbstractButton *pay = orderAction(history, 0, OrderCardItem::Action::pay);
        QVERIFY(cancel && pay);
        auto *back = child(QStringLiteral("backButton"), history);
        // The focus is placed on the history's back button as if Tab had brought it there.
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Tab);
        // Tab from the back button lands on the first card's cancel button, with its focus ring
        // shown.
        QCOMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(FocusRing::shown(cancel));
        QTest::keyClick(cancel, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pay);
        QVERIFY(FocusRing::shown(pay));
        // Left and right arrows move between the two actions of one card.
        QTest::keyClick(pay, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), cancel);
        QTest::keyClick(cancel, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), pay);

        // Enter on "取消订单" asks; kept, nothing changes.
        QSignalSpy finished(history, &OrderHistoryView::actionFinished);
        QTest::keyClick(cancel, Qt::Key_Return);
        QAbstractButton *keep = nullptr;
        // The keep button may be created late, so the wait covers both finding it and its becoming
        // visible.
        QTRY_VERIFY((keep = child<QAbstractButton>(QStringLiteral("keepOrderButton"))));
        QTRY_VERIFY(keep->isVisible());
        QTest::mouseClick(keep, Qt::LeftButton);
        QVERIFY(!finished.isEmpty() || finished.wait(10000));
        // Status 0 is pending: keeping the order leaves it as it was.
        QCOMPARE(history->model()->order(0).status, 0);

        // Space on "去支付" pays; on the list loaded again the focus stays on that order's "去支付".
        finished.clear();
        m_browser.opened.clear();
        // The button is looked up again from row 0 before use, instead of reusing the pointer
        // taken before the cancel dialog.
        pay = orderAction(history, 0, OrderCardItem::Action::pay);
        pay->setFocus(Qt::TabFocusReason);
        // The trade number is kept, so the order can be found again after the list reloads.
        const QString paid = history->model()->order(0).tradeNo;
        QTest::keyClick(pay, Qt::Key_Space);
        QVERIFY(!finished.isEmpty() || finished.wait(10000));
        QCOMPARE(m_browser.opened.size(), 1);
        // Paying from the card makes a new order and reloads the list. The new order is at row 0
        // and the paid-for one has moved to row 1.
        QCOMPARE(history->model()->rowCount(), 2);
        QCOMPARE(history->model()->order(1).tradeNo, paid);
        // The focus follows the order to its new row's pay button, with its ring shown.
        QCOMPARE(QApplication::focusWidget(), orderAction(history, 1, OrderCardItem::Action::pay));
        QVERIFY(FocusRing::shown(QApplication::focusWidget()));
    }

    // The cards from the keyboard: Tab reaches each group at its chosen card and leaves it with the next press, in
    // the order the page shows them; the arrows move the focus (its ring showing) without choosing, Space or Enter
    // chooses. A chosen period keeps the focus on its card, though its grid is made anew, and the page stays.
    void theCardsAreWalkedByTheKeyboard()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        m_window->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_window->window));
        auto *orders = child(QStringLiteral("orderHistoryAction"));
        orders->setFocus(Qt::TabFocusReason);
        QStringList stops;
        // Eight presses from the header action go once round the page and on to the first stop
        // again, one stop per group of cards.
        for (int press = 0; press < 8; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(stops, (QStringList{QStringLiteral("planCard_2"), QStringLiteral("periodCard_year"),
                                     QStringLiteral("couponField"), QStringLiteral("verifyCouponButton"),
                                     QStringLiteral("paymentMethod_10"), QStringLiteral("payButton"),
                                     QStringLiteral("orderHistoryAction"), QStringLiteral("planCard_2")}));

        // Plans (标准版, 基础版, 旗舰版): the arrows move, round the ends, and choose nothing; Space chooses.
        auto *standard = child<PurchaseChoiceCard>(QStringLiteral("planCard_2"));
        auto *basic = child<PurchaseChoiceCard>(QStringLiteral("planCard_1"));
        auto *flagship = child<PurchaseChoiceCard>(QStringLiteral("planCard_3"));
        QVERIFY(FocusRing::shown(standard));
        // The arrows move the focus along the plans; the plan chosen stays 2.
        QTest::keyClick(standard, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), basic);
        QVERIFY(FocusRing::shown(basic));
        QTest::keyClick(basic, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), standard);
        // Up from the first plan goes round to the last, and Down from the last comes back to the
        // first.
        QTest::keyClick(standard, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), flagship);
        QTest::keyClick(flagship, Qt::Key_Down);
        QTest::keyClick(standard, Qt::Key_Right);
        QCOMPARE(m_view->selectedPlanId(), QStringLiteral("2"));
        // Space on a focused plan chooses it.
        QTest::keyClick(basic, Qt::Key_Space);
        QCOMPARE(m_view->selectedPlanId(), QStringLiteral("1"));
        // Only the chosen card of a group takes focus from Tab; the others take it by click or by
        // arrow.
        QCOMPARE(basic->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(standard->focusPolicy(), Qt::ClickFocus);

        // Periods: Enter chooses, the focus stays on the chosen card and the page does not move.
        QTRY_VERIFY(child(QStringLiteral("periodCard_year"))->isVisible());
        child<PurchaseChoiceCard>(QStringLiteral("periodCard_year"))->setFocus(Qt::TabFocusReason);
        QScrollBar *page = child<QScrollArea>(QStringLiteral("purchaseScroll"))->verticalScrollBar();
        // The scroll position is kept, so any scrolling caused by choosing a period can be seen.
        const int scrolled = page->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        // The objectName of the period reached is kept, because the grid is rebuilt on choice and
        // the widget itself is replaced.
        const QString period = QApplication::focusWidget()->objectName();
        QVERIFY2(period.startsWith(QStringLiteral("periodCard_")) && period != QStringLiteral("periodCard_year"),
                 qPrintable(period));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QStringLiteral("periodCard_") + m_view->selectedPeriod(), period);
        // Events are processed, so the rebuilt grid and the focus handed to it have settled before
        // the check.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget()->objectName(), period);
        QVERIFY(FocusRing::shown(QApplication::focusWidget()));
        QCOMPARE(page->value(), scrolled);

        // Payment methods: Down moves, Space chooses.
        auto *wechat = child<PurchaseChoiceCard>(QStringLiteral("paymentMethod_10"));
        auto *alipay = child<PurchaseChoiceCard>(QStringLiteral("paymentMethod_11"));
        wechat->setFocus(Qt::TabFocusReason);
        QTest::keyClick(wechat, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), alipay);
        // Moving the focus to the next method does not choose it.
        QVERIFY(wechat->isSelected());
        QTest::keyClick(alipay, Qt::Key_Space);
        QVERIFY(alipay->isSelected() && !wechat->isSelected());
    }

    // "验证" pressed from the keyboard turns while the code is checked: the focus waits in the coupon row and comes
    // back to the button, never passing to "立即支付", and the page does not move.
    void verifyingKeepsTheFocusInTheCouponRow()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(400);
        m_window->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_window->window));
        auto *field = child<QLineEdit>(QStringLiteral("couponField"));
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, QStringLiteral("SAVE10"));
        auto *verify = child<BusyButton>(QStringLiteral("verifyCouponButton"));
        // Tab from the field lands on the verify button.
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), verify);
        QScrollBar *page = child<QScrollArea>(QStringLiteral("purchaseScroll"))->verticalScrollBar();
        const int scrolled = page->value();
        QStringList focused;
        // The connection uses `watching` as its context, so it ends when that object goes out of
        // scope at the end of the test.
        QObject watching;
        connect(qApp, &QApplication::focusChanged, &watching,
                [&focused](QWidget *, QWidget *now) { focused << (now ? now->objectName() : QString()); });
        QSignalSpy checked(m_view, &PurchaseView::couponChecked);
        QTest::keyClick(verify, Qt::Key_Space);
        // The button turns at once and the page has not scrolled.
        QVERIFY(verify->isBusy());
        QCOMPARE(page->value(), scrolled);
        QVERIFY(checked.wait(10000));
        QVERIFY(textOf(QStringLiteral("couponMessage")).endsWith(QStringLiteral("已应用")));
        // Once the check ends, the focus is back on the verify button, and no step of it went to
        // the pay button.
        QCOMPARE(QApplication::focusWidget(), verify);
        QVERIFY(!focused.contains(QStringLiteral("payButton")));
        QCOMPARE(page->value(), scrolled);
    }

    // A desktop user presses Enter on a focused button: "验证" checks the code, "立即支付" makes the order.
    void enterPressesTheFocusedButton()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        m_window->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_window->window));
        auto *field = child<QLineEdit>(QStringLiteral("couponField"));
        QTest::keyClicks(field, QStringLiteral("SAVE10"));
        auto *verify = child(QStringLiteral("verifyCouponButton"));
        // The verify button is focused directly, so Return goes to it and not to the field.
        verify->setFocus(Qt::TabFocusReason);
        QSignalSpy checked(m_view, &PurchaseView::couponChecked);
        QTest::keyClick(verify, Qt::Key_Return);
        QVERIFY(!checked.isEmpty() || checked.wait(10000));
        QTRY_VERIFY(textOf(QStringLiteral("couponMessage")).endsWith(QStringLiteral("已应用")));

        auto *pay = child(QStringLiteral("payButton"));
        pay->setFocus(Qt::TabFocusReason);
        QSignalSpy paid(m_view, &PurchaseView::payFinished);
        // The keypad's Enter, not Return, presses the pay button, so both keys are covered across
        // the two buttons.
        QTest::keyClick(pay, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!paid.isEmpty() || paid.wait(10000));
        QCOMPARE(m_browser.opened.size(), 1);
        // The order carries the coupon verified just before.
        QCOMPARE(lastSavedOrder().value("coupon_code", ""), std::string("SAVE10"));

        // The return card holds the focus on its one button, so Enter answers it without the mouse.
        QTRY_COMPARE(QApplication::focusWidget(), child(QStringLiteral("paymentOverlayButton")));
        QSignalSpy closed(m_view, &PurchaseView::overlayClosed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!closed.isEmpty() || closed.wait(10000));
    }

    // The colour roles of the cards, in both themes: a chosen plan is primary in both, a chosen period primary in
    // the light theme and the inverse surface in the dark; a payment chip not chosen is surface container with
    // on-surface-variant words of the label's own weight, a chosen one its method's colour with white bold words;
    // a press on a chip shows its ink.
    void theCardsTakeTheirColourRoles_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theCardsTakeTheirColourRoles()
    {
        QFETCH(bool, dark);
        setSignInTheme(dark);
        signIn(FixtureBackendProcess::demoEmail);
        open(1200);
        const ColorScheme &scheme = Theme::current().scheme();
        // Fill and text colours are compared as #AARRGGBB strings, so alpha counts and a failure
        // shows readable values.
        const auto roles = [](PurchaseChoiceCard *card) {
            return QStringList{card->fillColor().name(QColor::HexArgb), card->textColor().name(QColor::HexArgb)};
        };
        const auto of = [](const QColor &fill, const QColor &text) {
            return QStringList{fill.name(QColor::HexArgb), text.name(QColor::HexArgb)};
        };
        // The chosen plan takes the primary roles in both themes, and the plan not chosen takes
        // the low surface container.
        QCOMPARE(roles(child<PurchaseChoiceCard>(QStringLiteral("planCard_2"))), of(scheme.primary, scheme.onPrimary));
        QCOMPARE(roles(child<PurchaseChoiceCard>(QStringLiteral("planCard_1"))),
                 of(scheme.surfaceContainerLow, scheme.onSurface));
        // The chosen period is primary in the light theme and inverse surface in the dark one.
        QCOMPARE(roles(child<PurchaseChoiceCard>(QStringLiteral("periodCard_year"))),
                 dark ? of(scheme.inverseSurface, scheme.onInverseSurface) : of(scheme.primary, scheme.onPrimary));
        QCOMPARE(roles(child<PurchaseChoiceCard>(QStringLiteral("periodCard_month"))),
                 of(scheme.surfaceContainerLow, scheme.onSurface));

        auto *wechat = child<PurchaseChoiceCard>(QStringLiteral("paymentMethod_10"));
        auto *alipay = child<PurchaseChoiceCard>(QStringLiteral("paymentMethod_11"));
        // The chosen chip uses its method's own fixed colour with white words, not a scheme role.
        QCOMPARE(roles(wechat), of(QColor(0xFF3FAC2F), Qt::white));
        // The chip not chosen takes the surface container with on-surface-variant words.
        QCOMPARE(roles(alipay), of(scheme.surfaceContainer, scheme.onSurfaceVariant));
        const auto weight = [](PurchaseChoiceCard *chip) { return chip->findChild<QLabel *>()->font().weight(); };
        QCOMPARE(weight(wechat), QFont::Bold);
        QCOMPARE(weight(alipay), Theme::current().text(TypeRole::labelLarge).font.weight());
        // The label-large weight is below bold, so the two weight checks can tell the states
        // apart.
        QVERIFY(weight(alipay) < QFont::Bold);

        // The ink: a press darkens or lightens the chip's surface beside its words until it is let go.
        const auto surfaceBeside = [](PurchaseChoiceCard *chip) {
            const QImage shot = chip->grab().toImage();
            const QRectF surface = chip->surfaceRect();
            // The point lies 8 pixels inside the left edge of the surface, at its vertical centre.
            // It is scaled by the device pixel ratio because the grab is in device pixels.
            return shot.pixelColor(QPointF(surface.left() + 8, surface.center().y()).toPoint() *
                                   shot.devicePixelRatio());
        };
        const QColor resting = surfaceBeside(alipay);
        // The grab is taken while the button is held, before release chooses the chip.
        QTest::mousePress(alipay, Qt::LeftButton, {}, alipay->rect().center());
        QVERIFY2(surfaceBeside(alipay) != resting, qPrintable(resting.name()));
        // Release chooses the chip: colours and weights swap between the two chips.
        QTest::mouseRelease(alipay, Qt::LeftButton, {}, alipay->rect().center());
        QCOMPARE(roles(alipay), of(QColor(0xFF3A7CFF), Qt::white));
        QCOMPARE(weight(alipay), QFont::Bold);
        QCOMPARE(weight(wechat), Theme::current().text(TypeRole::labelLarge).font.weight());
    }

    void planCardsShrinkTheirTypeBelow640_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("nameSize");
        QTest::addColumn<int>("trafficSize");
        // At 400 pixels the plan name is 13 pixels and the traffic 10. At 1200 both keep the
        // theme's sizes.
        QTest::newRow("narrow") << 400 << 13 << 10;
        QTest::newRow("wide") << 1200 << Theme::current().text(TypeRole::titleSmall).font.pixelSize()
                              << Theme::current().text(TypeRole::labelSmall).font.pixelSize();
    }
    void planCardsShrinkTheirTypeBelow640()
    {
        QFETCH(int, width);
        QFETCH(int, nameSize);
        QFETCH(int, trafficSize);
        signIn(FixtureBackendProcess::demoEmail);
        open(width);
        auto *plan = child<PurchaseChoiceCard>(QStringLiteral("planCard_2"));
        QCOMPARE(plan->findChild<QLabel *>(QStringLiteral("planName"))->font().pixelSize(), nameSize);
        QCOMPARE(plan->findChild<QLabel *>(QStringLiteral("planTraffic"))->font().pixelSize(), trafficSize);
    }

    void loadingShowsAProgressIndicator()
    {
        signIn(FixtureBackendProcess::demoEmail);
        // The plan fetch is held for 600 ms, so the loading state can be seen; this view is built
        // with the default timing.
        m_backend.addFault(Json{{"path", "/v3/client/plan/fetch_v2"}, {"delay_ms", 600}, {"times", 1}});
        m_view = new PurchaseView(*m_container);
        m_window = std::make_unique<SignInWindow>(m_view, 1200);
        QTRY_VERIFY(child(QStringLiteral("purchaseLoading"))->isVisible());
        QVERIFY(child(QStringLiteral("purchaseLoading"))->findChild<CommonCircleLoading *>()->isVisible());
        // The loading state shows a spinner and no visible text with the loading words.
        for (QLabel *label : m_window->window.findChildren<QLabel *>())
            QVERIFY(!label->isVisible() || !label->text().contains(QStringLiteral("加载中")));
        // The spy is connected after the window is built; the 600 ms delay keeps loadFinished from
        // coming before it exists.
        QSignalSpy loaded(m_view, &PurchaseView::loadFinished);
        QVERIFY(loaded.wait(10000));

        m_backend.addFault(Json{{"path", "/v3/client/order/fetch"}, {"delay_ms", 600}, {"times", 1}});
        // The history is pushed onto the navigator; the view is the context and the result is not
        // used.
        QCoro::connect(m_window->navigator->push(new OrderHistoryView(*m_container)), m_view, [](const QVariant &) {});
        // The loading widget may not exist yet, so it is checked for null before visibility.
        QTRY_VERIFY(child(QStringLiteral("ordersLoading")) && child(QStringLiteral("ordersLoading"))->isVisible());
    }

    // The pay button answers with a snack bar at the bottom of the page, which stands above the button when the
    // button is at the bottom.
    void aNoticeOfThePayButtonLeavesTheButtonInSight()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // The window is made low enough that the page scrolls, and it is scrolled to the end,
        // which puts the pay button at the bottom of the view.
        m_window->window.resize(1200, 460);
        auto *scroll = child<QScrollArea>(QStringLiteral("purchaseScroll"));
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The first order fetch answers 400, and the error text of its body becomes the notice.
        m_backend.addFault(Json{{"path", "/v3/client/order/fetch"},
                                {"status", 400},
                                {"body", Json{{"error", "订单服务维护中"}}.dump()},
                                {"times", 1}});
        pay();
        auto *snack = m_view->findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(snack && snack->isVisible());
        QCOMPARE(snack->text(), QStringLiteral("订单服务维护中"));
        auto *button = child(QStringLiteral("payButton"));
        // The button's rectangle is in the view's coordinates, the same frame the snack bar's
        // geometry is compared in.
        const QRect buttonRect(button->mapTo(m_view, QPoint(0, 0)), button->size());
        QVERIFY(m_view->rect().contains(buttonRect));
        QVERIFY2(!snack->geometry().intersects(buttonRect), "the notice covers the pay button");
    }

    void aSecondPayReusesTheMatchingPendingOrder()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        click(QStringLiteral("paymentOverlayButton"));
        QTRY_VERIFY(!m_view->isOverlayShown());
        // Requests are cleared, so the counts below cover only the second press.
        m_backend.clearRequests();
        pay();
        QCOMPARE(m_browser.opened.size(), 2);
        // The same choices reuse the pending order: one checkout, no new save, and the same
        // payment path opened again.
        QCOMPARE(m_browser.opened[0].path(), m_browser.opened[1].path());
        QCOMPARE(requestsTo(m_backend, "POST", "/v3/client/order/checkout"), 1);
        QCOMPARE(requestsTo(m_backend, "POST", "/v3/client/order/save"), 0);
    }

    void coupons_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("payable");
        // 258 less 10 gives 248, and less 20 gives 238.
        QTest::newRow("save 10") << "SAVE10"
                                 << "立减10元 已应用"
                                 << "-¥10.00"
                                 << "¥248.00";
        QTest::newRow("plan coupon") << "STANDARD20"
                                     << "标准版立减20元 已应用"
                                     << "-¥20.00"
                                     << "¥238.00";
        // Worth more than the price: nothing to pay, never less.
        QTest::newRow("larger than the price") << "FREE"
                                               << "全额抵扣 已应用"
                                               << "-¥10,000.00"
                                               << "¥0.00";
    }
    void coupons()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, discount);
        QFETCH(QString, payable);
        signIn(FixtureBackendProcess::demoEmail);
        open();
        verifyCoupon(code);
        QCOMPARE(textOf(QStringLiteral("couponMessage")), message);
        // A valid code shows its message and hides the error line.
        QVERIFY(child(QStringLiteral("couponError"))->isHidden());
        QCOMPARE(textOf(QStringLiteral("summaryDiscount")), discount);
        QCOMPARE(textOf(QStringLiteral("summaryPayable")), payable);
        // Payable never falls below zero, whatever the coupon is worth.
        QVERIFY(m_view->checkResult()->payableFen >= 0);

        // Buying with it: the order carries the coupon and the backend's amount matches the page's.
        pay();
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(lastSavedOrder().value("coupon_code", ""), code.toStdString());
        // The order list is fetched straight from the service, so the backend's total is compared
        // with what the page showed.
        const QList<BffOrder> orders = *outcomeOf(BffService::instance()->fetchOrders()).value;
        QCOMPARE(orders.first().totalAmountFen, m_view->checkResult()->payableFen);

        // Back on the page, an edit of the code drops the coupon at once.
        click(QStringLiteral("paymentOverlayButton"));
        QTRY_VERIFY(!m_view->isOverlayShown());
        // One Backspace changes the code and drops the coupon at once, without any check; the
        // price returns to ¥258.00.
        QTest::keyClick(child<QLineEdit>(QStringLiteral("couponField")), Qt::Key_Backspace);
        QVERIFY(!child(QStringLiteral("summaryDiscount")));
        QCOMPARE(textOf(QStringLiteral("summaryPayable")), QStringLiteral("¥258.00"));
    }

    void anInvalidCouponShowsWhyAndKeepsThePrice_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown") << "2"
                                 << "NOPE"
                                 << "优惠券无效";
        // The plan coupon is for plan 2, so it is refused on plan 1.
        QTest::newRow("other plan") << "1"
                                    << "STANDARD20"
                                    << "该优惠券不适用于此套餐";
        // A code of blanks is treated as empty and answered without the backend.
        QTest::newRow("empty") << "2"
                               << "   "
                               << "请输入优惠券码";
    }
    void anInvalidCouponShowsWhyAndKeepsThePrice()
    {
        QFETCH(QString, plan);
        QFETCH(QString, code);
        QFETCH(QString, error);
        signIn(FixtureBackendProcess::demoEmail);
        open();
        click(QStringLiteral("planCard_") + plan);
        // The price is read before the check, so the expected payable fits whichever plan the row
        // chose.
        const QString price = textOf(QStringLiteral("summaryOriginal"));
        verifyCoupon(code);
        QCOMPARE(textOf(QStringLiteral("couponError")), error);
        QVERIFY(child(QStringLiteral("couponMessage"))->isHidden());
        QVERIFY(!child(QStringLiteral("summaryDiscount")));
        QCOMPARE(textOf(QStringLiteral("summaryPayable")), price);
    }

    void theOrderNeverPaid()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        QVERIFY(m_view->isOverlayShown());
        // The watch is a child of the view.
        auto *watch = m_view->findChild<PaymentWatch *>();
        QSignalSpy gaveUp(watch, &PaymentWatch::gaveUp);
        // With the 600 ms deadline from open, the watch gives up well within the wait.
        QVERIFY(gaveUp.wait(10000));
        // Past the deadline: the overlay waits for the user, nothing asks any more.
        QVERIFY(m_view->isOverlayShown());
        QVERIFY(!m_view->isWatching());
        QSignalSpy closed(m_view, &PurchaseView::overlayClosed);
        click(QStringLiteral("paymentOverlayButton"));
        QVERIFY(closed.wait(10000));
        // After the button is pressed, neither the watch nor the close timer is left running.
        QVERIFY(!m_view->isOverlayShown());
        QVERIFY(!m_view->isWatching());
        QVERIFY(!m_view->isCloseTimerRunning());
        QCOMPARE(m_container->read(currentPageLabelProvider), PageLabel::dashboard);
    }

    void aSignOutStopsTheWatch()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        QVERIFY(m_view->isWatching());
        QSignalSpy gaveUp(m_view->findChild<PaymentWatch *>(), &PaymentWatch::gaveUp);
        // Clearing the token signs the account out, and the watch then gives up.
        QVERIFY(outcomeOf(BffService::instance()->clearToken()).value);
        QVERIFY(gaveUp.wait(10000));
        QVERIFY(!m_view->isWatching());
    }

    void leavingThePageLeavesNoTimer()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        auto *watch = m_view->findChild<PaymentWatch *>();
        QSignalSpy gone(watch, &QObject::destroyed);
        // Resetting the window destroys the view and the watch with it.
        m_window.reset();
        // The watch and its timer go with the page.
        QCOMPARE(gone.size(), 1);
    }

    void linksThatAreNotHttpAreNeverOpened_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("other program") << "weixin://wxpay/bizpayurl?pr=1";
        QTest::newRow("no host") << "http:///pay";
        QTest::newRow("not a link") << "订单已创建";
    }
    void linksThatAreNotHttpAreNeverOpened()
    {
        QFETCH(QString, link);
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // Every save in this test answers 200 with the link as its data; with no `times`, the
        // fault applies each time.
        m_backend.addFault(Json{{"path", "/v3/client/order/save"},
                                {"status", 200},
                                {"body", Json{{"data", link.toStdString()}, {"trade_no", "1"}}.dump()}});
        QSignalSpy notices(m_view, &PurchaseView::noticeShown);
        pay();
        // Nothing is opened, no overlay or watch starts, and exactly one notice names the link.
        QVERIFY(m_browser.opened.isEmpty());
        QVERIFY(!m_view->isOverlayShown());
        QVERIFY(!m_view->isWatching());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("无法打开链接: ") + link);
    }

    void anOrderWithoutLinkIsCheckedOut()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // The backend saves the order without a payment link, so the page calls checkout to get
        // one.
        m_backend.applySettings(Json{{"create_order_payment_url", false}});
        pay();
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(requestsTo(m_backend, "POST", "/v3/client/order/checkout"), 1);
        QVERIFY(m_view->isOverlayShown());
    }

    void aRefusedSessionDuringTheFlow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("confirmed");
        // One row refuses the order fetch, the other two refuse the save. The confirmed row also
        // refuses the account request that follows.
        QTest::newRow("orders") << "/v3/client/order/fetch" << false;
        QTest::newRow("order") << "/v3/client/order/save" << false;
        QTest::newRow("order, confirmed") << "/v3/client/order/save" << true;
    }
    void aRefusedSessionDuringTheFlow()
    {
        QFETCH(QString, path);
        QFETCH(bool, confirmed);
        signIn(FixtureBackendProcess::demoEmail);
        open();
        m_backend.addFault(Json{{"path", path.toStdString()}, {"status", 401}});
        if (confirmed)
            m_backend.addFault(Json{{"path", "/v3/client/me"}, {"status", 401}});
        // Requests are cleared, so the account count covers only this pay flow.
        m_backend.clearRequests();
        QSignalSpy notices(m_view, &PurchaseView::noticeShown);
        pay();
        // The session-expiry check asked for the account again; only its refusal signed out.
        QCOMPARE(requestsTo(m_backend, "GET", "/v3/client/me"), 1);
        // The token is kept unless the account request was refused too.
        QCOMPARE(storedToken().has_value(), !confirmed);
        // A refused session leaves no notice, no opened page and no overlay, and the pay button
        // stops turning.
        QVERIFY(notices.isEmpty());
        QVERIFY(m_browser.opened.isEmpty());
        QVERIFY(!m_view->isOverlayShown());
        QVERIFY(!child<BusyButton>(QStringLiteral("payButton"))->isBusy());
    }

    void aRefusedSessionWhileWatching()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        // The watch reports the refusal through its own signal.
        QSignalSpy refused(m_view->findChild<PaymentWatch *>(), &PaymentWatch::sessionRefused);
        // From now on every account request is refused, both the watch's and the session check's.
        m_backend.addFault(Json{{"path", "/v3/client/me"}, {"status", 401}});
        QVERIFY(refused.wait(10000));
        // Refused again when the session-expiry check asks: signed out.
        QTRY_VERIFY_WITH_TIMEOUT(!storedToken(), 10000);
        QVERIFY(!m_view->isWatching());
        // The overlay stays up after the sign-out; only the watch has stopped.
        QVERIFY(m_view->isOverlayShown());
    }

    void theHeaderOpensTheHistoryWhereAnOrderIsCancelled()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        pay();
        click(QStringLiteral("paymentOverlayButton"));
        QTRY_VERIFY(!m_view->isOverlayShown());
        click(QStringLiteral("orderHistoryAction"));
        OrderHistoryView *history = nullptr;
        QTRY_VERIFY((history = child<OrderHistoryView>(QStringLiteral("orderHistoryView"))));
        QTRY_COMPARE(history->model()->rowCount(), 1);
        // The second card line shows the period and the fourth the amount, written as 258.00 with
        // no thousands grouping.
        QCOMPARE(OrderCardDelegate::lines(history->model()->order(0)).at(1), QStringLiteral("周期: 年付"));
        QCOMPARE(OrderCardDelegate::lines(history->model()->order(0)).at(3), QStringLiteral("金额: 258.00 CNY"));
        QTRY_VERIFY(!m_window->navigator->isAnimating());

        QSignalSpy finished(history, &OrderHistoryView::actionFinished);
        QSignalSpy notices(history, &OrderHistoryView::noticeShown);
        QTest::mouseClick(orderAction(history, 0, OrderCardItem::Action::cancel), Qt::LeftButton);
        QAbstractButton *confirm = nullptr;
        // Cancelling asks first; the confirm button may be created late and is awaited before the
        // click.
        QTRY_VERIFY((confirm = child<QAbstractButton>(QStringLiteral("confirmCancelButton"))));
        QTRY_VERIFY(confirm->isVisible());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(notices.first().first().toString(), QStringLiteral("订单已取消"));
        // Status 1 after cancelling, and the card no longer has actions.
        QCOMPARE(history->model()->order(0).status, 1);
        QVERIFY(!OrderListModel::isActionable(history->model()->order(0)));
    }

    void aCancelOfAnOrderNoLongerPendingReloadsTheList()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        OrderHistoryView *history = payAndOpenTheHistory();
        QVERIFY(history);
        // Paid meanwhile in the browser.
        m_backend.markPaid(history->model()->order(0).tradeNo);

        QSignalSpy finished(history, &OrderHistoryView::actionFinished);
        QSignalSpy notices(history, &OrderHistoryView::noticeShown);
        QTest::mouseClick(orderAction(history, 0, OrderCardItem::Action::cancel), Qt::LeftButton);
        QAbstractButton *confirm = nullptr;
        QTRY_VERIFY((confirm = child<QAbstractButton>(QStringLiteral("confirmCancelButton"))));
        QTRY_VERIFY(confirm->isVisible());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("该订单状态已变更，已刷新列表"));
        // The refusal reloads the list and shows one notice; the reloaded order has status 2.
        QCOMPARE(history->model()->order(0).status, 2);
    }

    void aFailedHistoryLoadOffersARetry()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // Only the first fetch fails, so the retry below succeeds.
        m_backend.addFault(Json{{"path", "/v3/client/order/fetch"},
                                {"status", 400},
                                {"body", Json{{"error", "订单服务维护中"}}.dump()},
                                {"times", 1}});
        auto *history = new OrderHistoryView(*m_container);
        QSignalSpy loaded(history, &OrderHistoryView::loadFinished);
        QCoro::connect(m_window->navigator->push(history), m_view, [](const QVariant &) {});
        QVERIFY(loaded.wait(10000));
        QCOMPARE(textOf(QStringLiteral("ordersLoadError")), QStringLiteral("订单服务维护中"));
        QTRY_VERIFY(child(QStringLiteral("ordersRetryButton"))->isVisible());
        click(QStringLiteral("ordersRetryButton"));
        QVERIFY(loaded.wait(10000));
        // The retry loads an empty list, because no order was made in this test.
        QTRY_VERIFY(child(QStringLiteral("ordersEmpty"))->isVisible());
    }

    // A load error of three lines shows all of them, the first and the last too: the wrapped text is as high as
    // its lines, at either width.
    void aHistoryLoadErrorShowsEveryLine_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("1200") << 1200;
    }
    void aHistoryLoadErrorShowsEveryLine()
    {
        QFETCH(int, width);
        signIn(FixtureBackendProcess::demoEmail);
        open(width);
        // The middle line is longer than a narrow window: it wraps too.
        const QString message = QStringLiteral("订单服务维护中\n预计十分钟后恢复，届时可再次查看订单与支付记录，"
                                               "未完成的订单不会受到影响，也不会重复扣款\n给您带来不便，敬请谅解");
        m_backend.addFault(Json{{"path", "/v3/client/order/fetch"},
                                {"status", 400},
                                {"body", Json{{"error", message.toStdString()}}.dump()},
                                {"times", 1}});
        auto *history = new OrderHistoryView(*m_container);
        QSignalSpy loaded(history, &OrderHistoryView::loadFinished);
        QCoro::connect(m_window->navigator->push(history), m_view, [](const QVariant &) {});
        QVERIFY(loaded.wait(10000));
        auto *text = child<QLabel>(QStringLiteral("ordersLoadError"));
        QCOMPARE(text->text(), message);
        QTRY_VERIFY(text->isVisible() && !m_window->navigator->isAnimating());
        const QRect room = text->contentsRect();
        // The height the text needs at the label's width, with wrapping; the 100000 limit means
        // only the width constrains it.
        const QRect needed = text->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                              Qt::AlignHCenter | Qt::TextWordWrap, message);
        // The label's contents must be at least as tall as that height, so neither the first nor
        // the last line is cut.
        QVERIFY2(needed.height() <= room.height(),
                 qPrintable(QStringLiteral("%1 of %2 pixels").arg(room.height()).arg(needed.height())));
    }

    void payingFromTheHistoryMakesANewOrderAndReloads()
    {
        signIn(FixtureBackendProcess::demoEmail);
        open();
        // The coupon applies to the first order only.
        verifyCoupon(QStringLiteral("SAVE10"));
        pay();
        click(QStringLiteral("paymentOverlayButton"));
        QTRY_VERIFY(!m_view->isOverlayShown());
        m_browser.opened.clear();
        auto *history = new OrderHistoryView(*m_container);
        QSignalSpy loaded(history, &OrderHistoryView::loadFinished);
        QCoro::connect(m_window->navigator->push(history), m_view, [](const QVariant &) {});
        QVERIFY(loaded.wait(10000));
        QSignalSpy finished(history, &OrderHistoryView::actionFinished);
        QTRY_VERIFY(history->list()->isVisible());
        // Pressing pay on the pending card makes a new order instead of reopening the old one.
        QTest::mouseClick(orderAction(history, 0, OrderCardItem::Action::pay), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_browser.opened.size(), 1);
        // A new order with method 10 and no coupon; the first stays pending.
        const Json saved = lastSavedOrder();
        QCOMPARE(saved.value("method", ""), "10");
        QCOMPARE(saved.value("period", ""), "year");
        QVERIFY(!saved.contains("coupon_code") || saved.at("coupon_code").is_null());
        // Both orders stay pending. The new one at row 0 is at the full 25800 fen, because the
        // coupon was not carried over.
        QCOMPARE(history->model()->rowCount(), 2);
        QCOMPARE(history->model()->order(0).status, 0);
        QCOMPARE(history->model()->order(1).status, 0);
        QCOMPARE(history->model()->order(0).totalAmountFen, 25800);
    }

    // At 420 pixels a card cuts only its trade number to one line: a long plan name wraps (the card grows by its
    // lines), a long trade number does not.
    void anOrderCardCutsOnlyItsTradeNumber()
    {
        // Builds a paid order (status 2) on plan 2 with the given trade number and plan name.
        const auto order = [](const QString &tradeNo, const QString &planName) {
            return BffOrder{.tradeNo = tradeNo, .planId = QStringLiteral("2"), .planName = planName,
                            .period = QStringLiteral("year"), .totalAmountFen = 25800, .status = 2,
                            .createdAt = Json(1714550589)};
        };
        // A bare window holding only the list, with no backend and no purchase page.
        QWidget window;
        window.resize(420, 800);
        auto *model = new OrderListModel(&window);
        auto *list = new OrderListView(model, &window);
        list->setItemDelegate(new OrderCardDelegate(list));
        list->setResizeMode(QListView::Adjust);
        list->setGeometry(window.rect());
        const QString longName = QStringLiteral("标准版").repeated(30);
        // Row 0 is the baseline, row 1 has a long plan name and row 2 a trade number of 120
        // digits.
        model->setOrders({order(QStringLiteral("T1"), QStringLiteral("标准版")),
                          order(QStringLiteral("T1"), longName),
                          order(QStringLiteral("7").repeated(120), QStringLiteral("标准版"))});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto heightOf = [&](int row) { return list->visualRect(model->index(row)).height(); };
        // The wait lasts until the list has laid out its first item.
        QTRY_VERIFY(heightOf(0) > 0);
        // Integer division gives the number of full text widths the name line covers. The text
        // width is the viewport less two 16-pixel margins and twice the delegate's padding.
        const int lines = QFontMetrics(Theme::current().text(TypeRole::bodyMedium).font)
                              .horizontalAdvance(QStringLiteral("套餐: ") + longName) /
                          (list->viewport()->width() - 2 * 16 - 2 * OrderCardDelegate::kPadding);
        QVERIFY2(lines >= 2, "the name fits on one line");
        // The long name's card must be taller than the baseline by at least that many line
        // spacings.
        QVERIFY2(heightOf(1) >= heightOf(0) + lines * QFontMetrics(Theme::current().text(TypeRole::bodyMedium).font)
                                                           .lineSpacing(),
                 qPrintable(QStringLiteral("%1 %2").arg(heightOf(0)).arg(heightOf(1))));
        // The long trade number is cut to one line, so its card is exactly as tall as the
        // baseline.
        QCOMPARE(heightOf(2), heightOf(0));
    }

    void grabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        // Four rows: light and dark, each at 400 and 1200 pixels.
        for (bool dark : {false, true})
            for (int width : {400, 1200})
                QTest::newRow(qPrintable(QStringLiteral("%1_%2").arg(dark ? "dark" : "light").arg(width)))
                    << dark << width;
    }
    void grabs()
    {
        ORVANE_GRABS_FOLDER(folder, "purchase");
        QFETCH(bool, dark);
        QFETCH(int, width);
        const QString suffix = QStringLiteral("%1_%2").arg(dark ? "dark" : "light").arg(width);
        setSignInTheme(dark);
        signIn(FixtureBackendProcess::demoEmail);
        open(width);
        // The coupon is verified first, so the page grab shows the discount row.
        verifyCoupon(QStringLiteral("SAVE10"));
        saveGrab(m_window->window, QStringLiteral("purchase_") + suffix);
        pay();
        saveGrab(m_window->window, QStringLiteral("overlay_waiting_") + suffix);
        // The paid state is set directly to grab the paid card. It is then set back, so the close
        // below goes through the waiting card's button, which does not switch the proxy on.
        m_view->findChild<PaymentReturnOverlay *>()->setPaid(true);
        saveGrab(m_window->window, QStringLiteral("overlay_paid_") + suffix);
        m_view->findChild<PaymentReturnOverlay *>()->setPaid(false);
        click(QStringLiteral("paymentOverlayButton"));
        QTRY_VERIFY(!m_view->isOverlayShown());

        // The history with a pending and a cancelled order.
        pay();
        click(QStringLiteral("paymentOverlayButton"));
        QTRY_VERIFY(!m_view->isOverlayShown());
        click(QStringLiteral("orderHistoryAction"));
        OrderHistoryView *history = nullptr;
        QTRY_VERIFY((history = child<OrderHistoryView>(QStringLiteral("orderHistoryView"))));
        // The wait lasts until both orders are listed and the navigator is still, so the grab is
        // taken of a settled page.
        QTRY_COMPARE(history->model()->rowCount(), 2);
        QTRY_VERIFY(!m_window->navigator->isAnimating());
        saveGrab(m_window->window, QStringLiteral("orders_") + suffix);
    }
};

ORVANE_QTEST_MAIN(tst_purchase_view, PurchaseViewTest)
#include "tst_purchase_view.moc"
