#pragma once

// The grid of line cards: a list view over the line model with a painted card per row, as many columns as the
// width and the layout give, one fixed card height, 8 between cards on both axes. It is as high as its rows and
// never scrolls by itself: the page around it scrolls, and only the rows in sight are painted. The keyboard reaches
// it with Tab: the arrows move between cards and Enter or Space chooses the focused one.

#include "enum/enum.h"

#include <QTimer>
#include <QWidget>

class ProxyCardDelegate;
class ProxyListModel;
class QListView;

class ProxyCardGrid : public QWidget
{
    Q_OBJECT

public:
    ProxyCardGrid(ProxyListModel *model, QWidget *parent = nullptr);

    void setStyle(ProxyCardType cardType, ProxiesLayout layout);
    int columns() const
    {
        return m_columns;
    }
    QListView *view() const
    {
        return m_view;
    }
    ProxyCardDelegate *delegate() const
    {
        return m_delegate;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    void followRunningTests();

    ProxyListModel *m_model;
    QListView *m_view;
    ProxyCardDelegate *m_delegate;
    ProxyCardType m_cardType = ProxyCardType::min;
    ProxiesLayout m_layout = ProxiesLayout::standard;
    int m_columns = 1;
    // Turns the progress circles while tests run and plays the delays' switches.
    QTimer m_spinner;
};
