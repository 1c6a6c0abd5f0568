#pragma once

// The account's orders, newest first as the backend lists them, with paying or cancelling a pending one. Paying
// creates a new order for the same plan and period (the pending one stays as it was), opens its payment page in
// the default browser and loads the list again; this page watches nothing. Cancelling asks first.

#include "services/bff_order.h"

#include <QCoroTask>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class BffService;
class OrderCardDelegate;
class OrderListModel;
class OrderListView;
class ProviderContainer;
class QLabel;
class QStackedWidget;
class SnackBar;

class OrderHistoryView : public QWidget
{
    Q_OBJECT
public:
    explicit OrderHistoryView(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> payOrder(BffOrder order);
    QCoro::Task<> cancelOrder(BffOrder order);

    OrderListModel *model() const
    {
        return m_model;
    }
    OrderListView *list() const
    {
        return m_list;
    }
    OrderCardDelegate *delegate() const
    {
        return m_delegate;
    }

Q_SIGNALS:
    void loadFinished();
    // A pay or cancel has ended.
    void actionFinished();
    void noticeShown(const QString &text);

private:
    void notify(const QString &text, const QString &tradeNo);
    void showState();

    std::shared_ptr<BffService> m_service;
    OrderListModel *m_model;
    OrderCardDelegate *m_delegate;
    QStackedWidget *m_states;
    QLabel *m_errorText;
    OrderListView *m_list;
    SnackBar *m_snackBar;
    bool m_loading = true;
    std::optional<QString> m_loadError;
};
