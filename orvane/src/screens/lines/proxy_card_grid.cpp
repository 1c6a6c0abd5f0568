#include "screens/lines/proxy_card_grid.h"

#include "screens/lines/proxy_card.h"
#include "screens/lines/proxy_card_delegate.h"
#include "screens/lines/proxy_list_model.h"
#include "widgets/focus_ring.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QListView>
#include <QResizeEvent>

#include <cmath>

ProxyCardGrid::ProxyCardGrid(ProxyListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_view(new QListView(this)), m_delegate(new ProxyCardDelegate(this))
{
    setObjectName(QStringLiteral("linesGrid"));
    m_view->setObjectName(QStringLiteral("linesList"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setViewMode(QListView::ListMode);
    m_view->setFlow(QListView::LeftToRight);
    m_view->setWrapping(true);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setLayoutMode(QListView::SinglePass);
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached with Tab (a click chooses a line without taking the focus); the arrows move between cards, Enter or
    // Space chooses the focused one, and the focused card wears the focus ring.
    m_view->setFocusPolicy(Qt::TabFocus);
    FocusRing::track(m_view);
    m_view->installEventFilter(this);
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(model);

    connect(&m_spinner, &QTimer::timeout, this, [this] {
        if (!m_model->hasRunningTests() && !m_model->isSwitchingDelays())
            m_spinner.stop();
        followRunningTests();
        m_view->viewport()->update();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, &ProxyCardGrid::followRunningTests);
    connect(model, &QAbstractItemModel::modelReset, this, &ProxyCardGrid::relayout);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ProxyCardGrid::relayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ProxyCardGrid::relayout);
    connect(&Theme::current(), &Theme::changed, this, &ProxyCardGrid::relayout);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    relayout();
}

bool ProxyCardGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QModelIndex current = m_view->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && current.isValid()) {
            Q_EMIT m_delegate->cardTapped(current);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProxyCardGrid::setStyle(ProxyCardType cardType, ProxiesLayout layout)
{
    m_cardType = cardType;
    m_layout = layout;
    m_delegate->setCardType(cardType);
    relayout();
}

void ProxyCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        relayout();
}

void ProxyCardGrid::relayout()
{
    const int width = this->width();
    const int spacing = int(ProxyCard::gridSpacing);
    m_columns = ProxyCard::columnCount(width, m_layout);
    // Each cell holds a card and the spacing after it; the view is one spacing wider than the grid, so the last
    // column's spacing falls outside and n cards with n - 1 gaps fill the width exactly.
    const int cellWidth = std::max(1, (width + spacing) / m_columns);
    const int cellHeight = int(std::ceil(ProxyCard::getItemHeight(m_cardType))) + spacing;
    const QSize cell(cellWidth, cellHeight);
    m_delegate->setCellSize(cell);
    m_view->setGridSize(cell);
    const int rows = (m_model->rowCount() + m_columns - 1) / m_columns;
    const int height = std::max(0, rows * cellHeight - spacing);
    // One pixel more: the view wraps a row whose last cell would end exactly at its edge.
    m_view->setGeometry(0, 0, cellWidth * m_columns + 1, rows * cellHeight);
    if (height != this->height())
        setFixedHeight(height);
    m_view->doItemsLayout();
    followRunningTests();
}

void ProxyCardGrid::followRunningTests()
{
    // Switches play at 60 frames a second; a progress circle alone turns well at 20.
    const bool switching = m_model->isSwitchingDelays();
    if (!switching && !m_model->hasRunningTests())
        return;
    m_spinner.setInterval(switching ? 16 : 50);
    if (!m_spinner.isActive())
        m_spinner.start();
}
