/*
 * Builds the widgets that sit over the root window. Each one installs itself as an event filter on
 * its parent and recomputes its geometry on the parent's Resize events. The notice queue shows one
 * notice at a time: a single-shot timer hides it and takes the next from the queue. A ModalRoute
 * reparents a dialog into a full-window scrim, fades in and out with one animation, and completes
 * its result only after the closing fade. CommonDialog buttons find their route up the parent
 * chain and close it with their value.
 */
#include "app/feedback_widgets.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace
{

// Keeps `child` placed by `place` whenever its parent is resized.
void followParent(QWidget *child, QObject *filter)
{
    // Only the filter is installed here; the child's own eventFilter catches the parent's Resize
    // and places itself.
    child->parentWidget()->installEventFilter(filter);
}

} // namespace

ParentCover::ParentCover(QWidget *parent) : QWidget(parent)
{
    // Starts at the parent's current size; later Resize events on the parent keep it matching.
    setGeometry(parent->rect());
    followParent(this, this);
}

bool ParentCover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

PlainErrorOverlay::PlainErrorOverlay(QWidget *parent, const QString &message, std::function<void()> onRetry)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("centerErrorOverlay"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#centerErrorOverlay { background: palette(window); border: 1px solid #b3261e;"
                                 " border-radius: 12px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("errorMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    if (onRetry) {
        auto *retry = new QPushButton(QStringLiteral("重试"), this);
        retry->setObjectName(QStringLiteral("retryButton"));
        // onRetry is captured by copy. The dismiss handler runs before it, so the overlay is dealt
        // with before the retry starts.
        connect(retry, &QPushButton::clicked, this, [this, onRetry] {
            if (m_onDismiss)
                m_onDismiss();
            onRetry();
        });
        buttons->addWidget(retry);
    }
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("dismissButton"));
    // Without a handler from setDismiss the close button does nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    buttons->addWidget(close);
    layout->addLayout(buttons);
    followParent(this, this);
    place();
    show();
    raise();
}

QString PlainErrorOverlay::message() const
{
    return m_message->text();
}

void PlainErrorOverlay::setDismiss(std::function<void()> onDismiss)
{
    m_onDismiss = std::move(onDismiss);
}

bool PlainErrorOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void PlainErrorOverlay::place()
{
    const QSize area = parentWidget()->size();
    // Card width is 48 px less than the parent, clamped to 200..360. A 800 px parent gives 752,
    // capped to 360, so the label gets at least 320. A 220 px parent gives 172, raised to 200.
    const int width = qMin(360, qMax(200, area.width() - 48));
    m_message->setMinimumWidth(width - 40);
    adjustSize();
    // Centred in the parent using the size adjustSize just computed.
    move((area.width() - this->width()) / 2, (area.height() - height()) / 2);
}

NoticeQueue::NoticeQueue(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("noticeQueue"));
    setStyleSheet(QStringLiteral("#noticeQueue { background: #323232; border-radius: 8px; }"
                                 " #noticeQueue QLabel { color: white; }"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 12, 10);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("noticeText"));
    layout->addWidget(m_text, 1);
    m_action = new QPushButton(this);
    m_action->setFlat(true);
    layout->addWidget(m_action);
    // Runs the action of the notice on screen at the moment of the click, not of the one that was
    // queued first.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_currentAction && m_currentAction->run)
            m_currentAction->run();
    });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // On expiry the current notice hides and the next one shows. When the queue is empty, showNext
    // returns and the frame stays hidden.
    connect(m_timer, &QTimer::timeout, this, [this] {
        hide();
        showNext();
    });
    followParent(this, this);
    hide();
}

void NoticeQueue::enqueue(const QString &text, std::optional<Action> action, std::chrono::milliseconds duration)
{
    m_pending.enqueue({text, std::move(action), duration});
    // A running timer means a notice is on screen, so the new one waits its turn; otherwise it
    // shows at once.
    if (!m_timer->isActive())
        showNext();
}

QString NoticeQueue::currentText() const
{
    // Empty once the last notice has timed out and hidden.
    return isVisible() || m_timer->isActive() ? m_text->text() : QString();
}

void NoticeQueue::showNext()
{
    if (m_pending.isEmpty())
        return;
    Notice notice = m_pending.dequeue();
    m_text->setText(notice.text);
    m_currentAction = std::move(notice.action);
    // The button shows only for notices that carry an action; its old label is left as it was when
    // hidden.
    m_action->setVisible(m_currentAction.has_value());
    if (m_currentAction)
        m_action->setText(m_currentAction->label);
    place();
    show();
    raise();
    m_timer->start(notice.duration);
}

void NoticeQueue::place()
{
    const QSize area = parentWidget()->size();
    adjustSize();
    // At least 280 px or the content width, but never wider than the parent less 32. With a 600 px
    // parent and 200 px content this gives 280, placed at x = 160 and 24 px above the bottom.
    const int width = qMin(area.width() - 32, qMax(this->width(), 280));
    resize(width, height());
    move((area.width() - width) / 2, area.height() - height() - 24);
}

bool NoticeQueue::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

ModalRoute::ModalRoute(QWidget *parent, QWidget *dialog) : ParentCover(parent), m_dialog(dialog)
{
    setObjectName(QStringLiteral("modalRoute"));
    setAccessibleName(QStringLiteral("Dismiss"));
    // The route takes the dialog as its child, so deleting the route later also deletes the
    // dialog.
    m_dialog->setParent(this);
    m_dialog->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_dialog, 0, Qt::AlignCenter);
    m_fade = new QVariantAnimation(this);
    // Each animation step stores the opacity and repaints, so the scrim's alpha follows the fade.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    show();
    raise();
    m_dialog->setFocus();
    // Focus stays inside the dialog while the route is shown.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Skipped while closing, so focus can leave during the close fade, and skipped when focus
        // goes nowhere.
        if (now && !m_closing && !isAncestorOf(now))
            m_dialog->setFocus();
    });
    // The route starts at opacity 0, so opening fades from 0 to 1 over 150 ms.
    animateTo(1.0, openDuration, {});
}

QCoro::Task<std::optional<QVariant>> ModalRoute::result() const
{
    return m_result.future();
}

void ModalRoute::close(std::optional<QVariant> value)
{
    // Repeated closes, such as a button click during the fade, are ignored; the first value wins.
    if (m_closing)
        return;
    m_closing = true;
    // Disabled so the dialog takes no more input while it fades out.
    m_dialog->setEnabled(false);
    animateTo(0.0, closeDuration, [this, value] {
        hide();
        // deleteLater defers the deletion to the event loop, so completing m_result on the next
        // line still touches a live object.
        deleteLater();
        m_result.complete(value);
    });
}

ModalRoute *ModalRoute::of(QWidget *widget)
{
    // Walks up from the widget itself, so the nearest enclosing route is returned; nullptr when
    // the widget is in none.
    for (QWidget *current = widget; current; current = current->parentWidget()) {
        if (auto *route = dynamic_cast<ModalRoute *>(current))
            return route;
    }
    return nullptr;
}

void ModalRoute::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor scrim(Qt::black);
    // Fully open gives alpha 0.38; halfway through a fade (0.5) gives 0.19.
    scrim.setAlphaF(0.38 * m_opacity);
    painter.fillRect(rect(), scrim);
}

void ModalRoute::mousePressEvent(QMouseEvent *event)
{
    // The dialog's geometry and the event position are both in the route's coordinates, so only
    // clicks on the scrim dismiss it.
    if (!m_dialog->geometry().contains(event->pos()))
        close(std::nullopt);
}

void ModalRoute::animateTo(double opacity, std::chrono::milliseconds duration, std::function<void()> finished)
{
    m_fade->stop();
    // Drops the finished handler of any earlier fade, so an interrupted animation cannot run its
    // callback later.
    disconnect(m_fade, &QVariantAnimation::finished, this, nullptr);
    // Starting from the current opacity lets a close during the opening fade continue from where
    // it was.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(opacity);
    m_fade->setDuration(int(duration.count()));
    if (finished)
        connect(m_fade, &QVariantAnimation::finished, this, finished);
    m_fade->start();
}

CommonDialog::CommonDialog(const QString &title, QWidget *content, const QList<DialogAction> &actions)
{
    setObjectName(QStringLiteral("commonDialog"));
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addWidget(content);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const DialogAction &action : actions) {
        auto *button = new QPushButton(action.label, this);
        button->setFlat(true);
        button->setObjectName(QStringLiteral("dialogAction"));
        const QVariant value = action.value;
        // The value is copied per button. A dialog not shown inside a route does nothing on click.
        connect(button, &QPushButton::clicked, this, [this, value] {
            if (ModalRoute *route = ModalRoute::of(this))
                route->close(value);
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}
