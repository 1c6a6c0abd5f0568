/*
 * Shows one content widget over its whole window, behind a painted scrim and an optional blurred
 * snapshot of the window, and animates it in and out. exec sizes the layer to the window and runs
 * m_animation from 0 to 1; every value goes through step, which places the content by contentRect,
 * records m_progress and repaints. close runs the same animation back to 0, and finishClose hides
 * the layer, restores focus, schedules deletion and completes the task exec returned. paintEvent,
 * event and eventFilter all re-place or redraw at the stored m_progress. The window's resizes
 * reach the layer through a filter installed in the constructor and removed in finishClose.
 */
#include "widgets/modal_overlay.h"

#include "widgets/common_filter.h"
#include "widgets/motion.h"
#include "widgets/transform_effect.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

ModalOverlay::Options ModalOverlay::dialogOptions()
{
    // The remaining fields keep the Options defaults: a linear scrim curve, 150 ms in, 75 ms out,
    // dismissible.
    return {.presentation = Presentation::dialog, .scrimOpacity = 0.38, .blur = true};
}

ModalOverlay::Options ModalOverlay::sideSheetOptions(bool blur)
{
    // Only this preset gives the scrim a non-linear curve (Motion::ease); enter is
    // Motion::kMedium.
    return {.presentation = Presentation::sideSheet,
            .scrimOpacity = 0.54,
            .scrimCurve = Motion::ease(),
            .blur = blur,
            .enter = Motion::kMedium,
            .exit = std::chrono::milliseconds(200)};
}

ModalOverlay::Options ModalOverlay::bottomSheetOptions()
{
    // No blur and a linear scrim; only the two durations differ from the defaults.
    return {.presentation = Presentation::bottomSheet,
            .scrimOpacity = 0.54,
            .enter = std::chrono::milliseconds(250),
            .exit = std::chrono::milliseconds(200)};
}

// The layer is parented to context's window, not to context, so that it can cover the whole
// window; content is reparented into it. Only a dialog gets a TransformEffect, and step
// dereferences m_effect only in the dialog case.
ModalOverlay::ModalOverlay(QWidget *context, QWidget *content, Options options)
    : QWidget(context->window()), m_options(std::move(options)), m_content(content)
{
    setObjectName(QStringLiteral("modalOverlay"));
    setFocusPolicy(Qt::NoFocus);
    m_content->setParent(this);
    if (m_options.presentation == Presentation::dialog) {
        m_effect = new TransformEffect(m_content);
        m_content->setGraphicsEffect(m_effect);
    }
    // Feeds the window's Resize events to eventFilter, which keeps the layer the window's size.
    parentWidget()->installEventFilter(this);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { step(v.toDouble()); });
    // finished fires after the enter run too; only an exit run, marked by m_closing, ends the
    // close.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_closing)
            finishClose();
    });
}

ModalOverlay::~ModalOverlay()
{
    // A layer destroyed before finishClose still resumes exec's awaiter: with the value close was
    // given, or with an invalid QVariant when close never ran.
    m_done.complete(m_result);
}

QCoro::Task<QVariant> ModalOverlay::exec()
{
    QWidget *window = parentWidget();
    // The grab happens before show(), so the snapshot does not contain the layer itself.
    if (m_options.blur) {
        // The window as it is now, blurred once: the picture behind the scrim while the layer is up.
        m_backdrop = CommonFilter::blurredBackdrop(window->grab().toImage());
    }
    // A QPointer, so finishClose skips the widget if it has been deleted in the meantime.
    m_previousFocus = QApplication::focusWidget();
    setGeometry(window->rect());
    m_content->adjustSize();
    show();
    raise();
    // Places the content at its start position before the first paint, so no frame shows it
    // already in place.
    step(0);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(int(m_options.enter.count()));
    m_animation.start();
    // Focus moves into the layer: its first focusable widget, or the content itself.
    if (!focusNextPrevChild(true)) {
        m_content->setFocusPolicy(Qt::StrongFocus);
        m_content->setFocus(Qt::PopupFocusReason);
    }
    // Connected only after focus has moved into the layer. The connection has this as its context,
    // so it ends when the layer is deleted.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInside(now); });
    return m_done.future();
}

void ModalOverlay::close(const QVariant &result)
{
    // The first close wins; its result is the one exec returns.
    if (m_closing)
        return;
    m_closing = true;
    m_result = result;
    // Clicks pass through to the widgets beneath while the layer plays its exit.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation.stop();
    // The exit runs from wherever the layer is, and its duration scales with that distance. A 75
    // ms exit at progress 0.4 lasts int(30.0) = 30 ms. At progress 0, or below 1/75 here, the
    // duration is 0 and the close finishes at once.
    m_animation.setStartValue(m_progress);
    m_animation.setEndValue(0.0);
    m_animation.setDuration(int(m_options.exit.count() * m_progress));
    if (m_animation.duration() == 0) {
        finishClose();
        return;
    }
    m_animation.start();
}

void ModalOverlay::finishClose()
{
    hide();
    parentWidget()->removeEventFilter(this);
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    // deleteLater only schedules deletion, so the emit and the completion below still run on a
    // live object; closed is emitted before m_done completes.
    deleteLater();
    const QVariant result = m_result;
    Q_EMIT closed(result);
    m_done.complete(result);
}

void ModalOverlay::keepFocusInside(QWidget *focused)
{
    // The focus is left alone when there is none, when the layer is closing or hidden, when the
    // focus is already inside the layer, when it lies in another window, or when covers says a
    // widget above this layer holds it.
    if (!focused || m_closing || !isVisible() || isAncestorOf(focused) || focused->window() != window() ||
        !covers(focused))
        return;
    // Otherwise the focus is pulled back to the first widget of the layer's tab chain, or to the
    // content when that chain is empty.
    if (!focusNextPrevChild(true))
        m_content->setFocus(Qt::PopupFocusReason);
}

bool ModalOverlay::covers(const QWidget *focused) const
{
    // Widgets stacked over this layer (the error overlay, notices, a layer opened later) keep their focus; only
    // the topmost layer takes focus back, so that stacked layers never pass it to and fro.
    const QObjectList &siblings = parentWidget()->children();
    // The window's children list is taken as stacking order, later meaning higher; raise() in exec
    // moved this layer to its end.
    const qsizetype own = siblings.indexOf(this);
    const QWidget *branch = focused;
    // Walks up from the focused widget to the window's child that contains it.
    while (branch && branch->parentWidget() != parentWidget())
        branch = branch->parentWidget();
    // With siblings [page, this layer, notice] and the focus inside the notice, the branch index 2
    // is above 1, so the focus stays there.
    if (branch && siblings.indexOf(branch) > own)
        return false;
    for (qsizetype i = own + 1; i < siblings.size(); ++i) {
        const auto *above = qobject_cast<const ModalOverlay *>(siblings[i]);
        // A later layer that is visible and not closing is the topmost one, so it takes focus
        // back, not this layer.
        if (above && above->isVisible() && !above->isClosing())
            return false;
    }
    return true;
}

ModalOverlay *ModalOverlay::of(const QWidget *widget)
{
    // The search starts at the parent, so a layer passed in itself is not returned; the nearest
    // enclosing layer wins.
    for (QObject *o = widget ? widget->parent() : nullptr; o; o = o->parent())
        if (auto *overlay = qobject_cast<ModalOverlay *>(o))
            return overlay;
    return nullptr;
}

bool ModalOverlay::closeFrom(const QWidget *widget, const QVariant &result)
{
    ModalOverlay *overlay = of(widget);
    if (!overlay)
        return false;
    overlay->close(result);
    return true;
}

QRect ModalOverlay::contentRect() const
{
    const QRect area = rect();
    switch (m_options.presentation) {
    case Presentation::dialog: {
        // Centred and no bigger than the window: a hint of 400×1000 in an 800×600 window gives
        // 400×600 at (200, 0).
        const QSize size = m_content->sizeHint().boundedTo(area.size());
        return QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
    }
    case Presentation::sideSheet: {
        // Flush right and full height: a hint 500 wide with the default maxSheetWidth gives width
        // 360, x = 1000 − 360 = 640 in a window 1000 wide.
        const int width = std::min(m_options.maxSheetWidth, std::max(1, m_content->sizeHint().width()));
        return QRect(area.right() + 1 - width, 0, width, area.height());
    }
    case Presentation::bottomSheet: {
        // As wide as the window up to 640, at most 9/16 of its height (the toolkit's bottom-sheet bounds).
        const int width = std::min(area.width(), 640);
        const int wanted =
            m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
        // In a 1000×800 window: width 640, height at most 800 × 9 / 16 = 450, x = (1000 − 640) / 2
        // = 180, top edge on the bottom.
        const int height = std::min(wanted, area.height() * 9 / 16);
        return QRect((area.width() - width) / 2, area.height() - height, width, height);
    }
    }
    // Reached by no listed Presentation; returns an empty rect.
    return {};
}

void ModalOverlay::step(double progress)
{
    // Stored for paintEvent, for close (which reverses from here) and for the re-placement on
    // resize and layout requests.
    m_progress = progress;
    QRect target = contentRect();
    switch (m_options.presentation) {
    case Presentation::dialog:
        // A dialog stays at its final rect; the effect fades it in and scales it from 0.8 at
        // progress 0 to 1.0 at progress 1.
        m_content->setGeometry(target);
        m_effect->setOpacity(std::clamp(progress, 0.0, 1.0));
        m_effect->setScale(0.8 + 0.2 * Motion::decelerate().valueForProgress(progress));
        break;
    case Presentation::sideSheet: {
        // The sheet's left edge moves in from the right window edge, decelerating.
        const double shown = Motion::cubic(0.0, 0.0, 0.0, 1.0).valueForProgress(progress);
        // At shown 0 the left edge is at width(), just off the window; at 1 it is width() −
        // target.width(), the edge contentRect gives.
        target.moveLeft(width() - int(std::round(target.width() * shown)));
        m_content->setGeometry(target);
        break;
    }
    case Presentation::bottomSheet: {
        const double shown = Motion::decelerate().valueForProgress(progress);
        // Same for the top edge: at progress 0 the sheet lies just below the window, at 1 it sits
        // on the bottom.
        target.moveTop(height() - int(std::round(target.height() * shown)));
        m_content->setGeometry(target);
        break;
    }
    }
    // Repaints the scrim and backdrop at the new progress.
    update();
}

bool ModalOverlay::event(QEvent *event)
{
    // The content asked for a new size (an error line appeared): place it again.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        step(m_progress);
    return QWidget::event(event);
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_backdrop.isNull()) {
        // The blurred backdrop fades in with the layer.
        painter.setOpacity(std::clamp(m_progress, 0.0, 1.0));
        painter.drawImage(rect(), m_backdrop);
        painter.setOpacity(1);
    }
    const double scrim =
        m_options.scrimOpacity * m_options.scrimCurve.valueForProgress(std::clamp(m_progress, 0.0, 1.0));
    // At full progress a dialog's scrim alpha is round(255 × 0.38) = 97.
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::round(255 * scrim))));
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepted, so the press never reaches the widgets behind the layer. Only a press outside the
    // content's rect can close the layer.
    event->accept();
    if (m_options.dismissible && !m_content->geometry().contains(event->position().toPoint()))
        close();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_options.dismissible) {
        close();
        return;
    }
    // Keys stop here: nothing behind the layer reacts while it is up.
    event->accept();
}

// Collects the content's visible, enabled, tab-focusable descendants, plus the content itself in
// front when it takes Tab focus, then orders them along the focus chain from the content. Because
// this overrides QWidget's tab handling, Tab and Backtab never leave the layer. The result is
// false only when nothing can take focus; exec and keepFocusInside fall back to the content then.
bool ModalOverlay::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain;
    for (QWidget *w : m_content->findChildren<QWidget *>())
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    if ((m_content->focusPolicy() & Qt::TabFocus))
        chain.prepend(m_content);
    if (chain.isEmpty())
        return false;
    // Tab order within the content: the widgets' own focus chain from the content onwards.
    QList<QWidget *> ordered;
    QWidget *w = m_content;
    // The guard caps the walk in case the chain never comes back round to the content.
    for (int guard = 0; guard < 10000; ++guard) {
        if (chain.contains(w) && !ordered.contains(w))
            ordered.append(w);
        w = w->nextInFocusChain();
        if (w == m_content)
            break;
    }
    // Candidates the walk never met go at the end, so none of them is lost.
    for (QWidget *c : chain)
        if (!ordered.contains(c))
            ordered.append(c);
    const int at = ordered.indexOf(QApplication::focusWidget());
    const int count = int(ordered.size());
    // Wraps at both ends: with 3 widgets, Tab at index 2 gives (2 + 1 + 3) % 3 = 0 and Backtab at
    // 0 gives 2. When the focus is outside the list, Tab starts at the first and Backtab at the
    // last.
    const int to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : -1) + count) % count;
    ordered[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the layer the window's size and re-places the content at the current progress; the
    // event still goes on to the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        step(m_progress);
    }
    return QWidget::eventFilter(watched, event);
}
