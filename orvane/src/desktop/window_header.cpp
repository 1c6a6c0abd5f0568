/*
 * Builds a custom title bar and a container that places it above a page. The header forwards
 * button clicks, left presses and left double clicks to MainWindow. The container reserves the
 * header's height with layout spacing, then positions the header as a free child over that gap on
 * every resize.
 */
#include "desktop/window_header.h"

#include "desktop/main_window.h"
#include "widgets/common_button.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Material "remove": the horizontal line of a minimise button.
constexpr char16_t minimizeIcon = 0xE15B;

} // namespace

WindowHeader::WindowHeader(MainWindow &window, QWidget *parent) : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("windowHeader"));
    setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(this);
    // The 4-pixel right margin keeps the close button off the window edge, and the leading stretch
    // pushes both buttons to the right.
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    row->addStretch();
    auto *minimize = new IconButton(minimizeIcon, this);
    minimize->setObjectName(QStringLiteral("windowMinimize"));
    minimize->setToolTip(QStringLiteral("最小化"));
    minimize->setCompact(true);
    auto *close = new IconButton(Icons::close, this);
    close->setObjectName(QStringLiteral("windowClose"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setCompact(true);
    // Like a system title bar's, its buttons are no Tab stops: Tab runs through the page in reading order, and
    // Ctrl+W closes from the keyboard.
    for (IconButton *button : {minimize, close})
        button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(minimize);
    row->addWidget(close);
    connect(minimize, &QAbstractButton::clicked, this, [this] { m_window.minimize(); });
    connect(close, &QAbstractButton::clicked, this, [this] { m_window.requestClose(); });
}

void WindowHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_window.startDrag();
    // The base handler still runs after the drag starts, so default press handling is kept.
    QWidget::mousePressEvent(event);
}

void WindowHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_window.toggleMaximize();
    QWidget::mouseDoubleClickEvent(event);
}

WindowHeaderContainer::WindowHeaderContainer(MainWindow &window, QWidget *page, QWidget *parent)
    : QWidget(parent), m_header(new WindowHeader(window, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header is not in this layout, so this spacing only reserves its height and the page
    // starts below it.
    column->addSpacing(WindowHeader::kHeaderHeight);
    column->addWidget(page);
    m_header->raise();
}

void WindowHeaderContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The header sits outside the layout and must be sized here on every resize; raising it again
    // keeps it above its siblings.
    m_header->setGeometry(0, 0, width(), WindowHeader::kHeaderHeight);
    m_header->raise();
}
