/*
 * Keeps a window's pages in a QStackedWidget, with one Route in m_routes for each page above the
 * root. A Route holds the page's tile, the focus to restore and the completer that the pushing
 * coroutine awaits. push, pop and replaceAll grab snapshots of the outgoing and incoming pages and
 * hand them to RouteTransitionView, which draws the transition over the real pages. pop completes
 * one route, while replaceAll and the destructor complete all open ones. maybePop asks the current
 * page's pop scopes before popping; keyPressEvent sends the back keys to it.
 */
#include "widgets/navigator.h"

#include "widgets/pop_scope.h"
#include "widgets/route_transition.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

// Held by shared_ptr, so a route taken out of m_routes stays alive while its completer is
// completed.
struct Navigator::Route
{
    QPointer<QWidget> page;
    QPointer<QWidget> tile; // container transform: the tile the page grew out of
    QPointer<QWidget> focusBefore;
    Completer<QVariant> result;
};

// Wraps root in a makeRoot that ignores the parent; addWidget then moves root into the stack.
Navigator::Navigator(QWidget *root, QWidget *parent, std::function<void(bool)> setBackBlocked)
    : Navigator([root](QWidget *) { return root; }, parent, std::move(setBackBlocked))
{
}

Navigator::Navigator(const std::function<QWidget *(QWidget *parent)> &makeRoot, QWidget *parent,
                     std::function<void(bool)> setBackBlocked)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_setBackBlocked(std::move(setBackBlocked))
{
    setObjectName(QStringLiteral("navigator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    // The root gets no Route, so canPop is false on it while depth still counts it.
    m_stack->addWidget(makeRoot(m_stack));
    // Created after the stack and so stacked above it; resizeEvent keeps it over the whole
    // navigator.
    m_transition = new RouteTransitionView(this);
}

Navigator::~Navigator()
{
    // Routes still open when the navigator goes complete without a value, top first, as pages popped without one;
    // their pages are still there while their awaiting code runs.
    completeWithoutValue(std::exchange(m_routes, {}));
}

void Navigator::completeWithoutValue(QList<std::shared_ptr<Route>> routes)
{
    // Completes routes in reverse list order, the top route first.
    for (auto route = routes.crbegin(); route != routes.crend(); ++route)
        (*route)->result.complete(QVariant());
}

Navigator *Navigator::of(const QWidget *widget)
{
    // Starts at widget itself, so a Navigator passed in is returned as it is.
    for (auto *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    return nullptr;
}

bool Navigator::canPop() const
{
    return !m_routes.isEmpty();
}

int Navigator::depth() const
{
    // Counts the root: root plus two pushed pages gives 3.
    return m_stack->count();
}

QWidget *Navigator::currentPage() const
{
    return m_stack->currentWidget();
}

QWidget *Navigator::pageOf(const QWidget *widget) const
{
    // Returns the ancestor of widget, or widget itself, that is a direct child of the stack;
    // nullptr when widget lies outside every page.
    for (auto *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (w->parentWidget() == m_stack)
            return w;
    return nullptr;
}

bool Navigator::isAnimating() const
{
    return m_transition->isRunning();
}

QWidget *Navigator::pageBelowTop() const
{
    // With only the root, this asks for index −1; pop calls it only when a route exists, so at
    // least two pages are there.
    return m_stack->widget(m_stack->count() - 2);
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    return pushRoute(page, nullptr);
}

QCoro::Task<QVariant> Navigator::pushFromTile(QWidget *page, QWidget *tile)
{
    return pushRoute(page, tile);
}

QCoro::Task<QVariant> Navigator::pushRoute(QWidget *page, QPointer<QWidget> tile)
{
    auto route = std::make_shared<Route>();
    route->page = page;
    route->tile = tile;
    route->focusBefore = QApplication::focusWidget();
    QWidget *lower = currentPage();
    // Grabbed before the new page is added, so the snapshot shows the old page as it was.
    const QPixmap lowerShot = lower->grab();
    QPixmap tileShot;
    QRect tileRect;
    if (tile) {
        tileShot = tile->grab();
        tileRect = QRect(tile->mapTo(this, QPoint()), tile->size());
    }
    m_stack->addWidget(page);
    m_routes.append(route);
    m_stack->setCurrentWidget(page);
    // Sized and laid out before the grab, so the snapshot shows the page at its final size.
    page->resize(m_stack->size());
    if (page->layout())
        page->layout()->activate();
    const QPixmap upperShot = page->grab();
    const auto kind = tile ? RouteTransitionView::Kind::containerTransform
                           : (isMobile() ? RouteTransitionView::Kind::sharedAxis : RouteTransitionView::Kind::fade);
    m_transition->start(kind, true, lowerShot, upperShot, tileRect, tileShot);
    // A page that names the widget to start in (its focus proxy: a form's first field) starts there; any other
    // in its first widget of the focus chain.
    page->setFocus(Qt::OtherFocusReason);
    // When the page has no focus proxy, focus goes to the next widget in the focus chain, as long
    // as that widget lies inside the page.
    if (QWidget *first = page->nextInFocusChain(); !page->focusProxy() && first && page->isAncestorOf(first))
        first->setFocus(Qt::OtherFocusReason);
    Q_EMIT currentPageChanged(page);
    // The awaited completer is taken into a local held by the coroutine frame; pop and replaceAll
    // take the Route out of m_routes before completing it.
    const Completer<QVariant> result = route->result;
    co_return co_await result.future();
}

void Navigator::pop(const QVariant &result)
{
    if (m_routes.isEmpty())
        return;
    // The route is taken off first, so canPop and m_routes already reflect the pop when the result
    // is delivered.
    const std::shared_ptr<Route> route = m_routes.takeLast();
    QWidget *upper = route->page;
    QWidget *lower = pageBelowTop();
    const QPixmap upperShot = upper->grab();
    m_stack->setCurrentWidget(lower);
    // Grabbed only after the lower page is current again, so it is laid out for the stack's
    // current size.
    const QPixmap lowerShot = lower->grab();
    m_stack->removeWidget(upper);
    upper->hide();
    upper->deleteLater();
    if (route->tile) {
        // Measured now: the tile may have moved while the page was open.
        const QRect tileRect(route->tile->mapTo(this, QPoint()), route->tile->size());
        m_transition->start(RouteTransitionView::Kind::containerTransform, false, lowerShot, upperShot, tileRect,
                            route->tile->grab());
    } else {
        m_transition->start(isMobile() ? RouteTransitionView::Kind::sharedAxis : RouteTransitionView::Kind::fade, false,
                            lowerShot, upperShot);
    }
    if (route->focusBefore)
        route->focusBefore->setFocus(Qt::OtherFocusReason);
    Q_EMIT currentPageChanged(lower);
    // Completed last, so code resuming from push finds the lower page current and the focus back
    // where it was.
    route->result.complete(result);
}

void Navigator::replaceAll(QWidget *page)
{
    // Collects every page, root included; all of them are removed after the new page is current,
    // so the stack never shows one of them in between.
    const QPixmap lowerShot = currentPage()->grab();
    QList<QWidget *> previous;
    for (int index = 0; index < m_stack->count(); ++index)
        previous.append(m_stack->widget(index));
    const QList<std::shared_ptr<Route>> dropped = std::exchange(m_routes, {});
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    for (QWidget *old : previous) {
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    page->resize(m_stack->size());
    if (page->layout())
        page->layout()->activate();
    m_transition->start(RouteTransitionView::Kind::fade, true, lowerShot, page->grab());
    page->setFocus(Qt::OtherFocusReason);
    Q_EMIT currentPageChanged(page);
    // Dropped routes complete only after the new page is in place, top first.
    completeWithoutValue(dropped);
}

QCoro::Task<> Navigator::maybePop()
{
    QPointer<Navigator> self(this);
    QPointer<QWidget> page = currentPage();
    // Innermost first: findChildren lists parents before their children.
    QList<CommonPopScope *> scopes = page->findChildren<CommonPopScope *>();
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        QPointer<CommonPopScope> scope = *it;
        if (!scope->isEnabled())
            continue;
        // Disabled scopes are skipped. After each await the navigator may be gone or the page
        // popped or replaced, for example by the scope itself; any of these ends the request, and
        // so does a refusal.
        const bool allow = co_await scope->onPop();
        if (!self || !page || currentPage() != page)
            co_return;
        if (!allow)
            co_return;
    }
    // Reached when every enabled scope allowed the pop, or there was none; on the root canPop is
    // false and nothing happens.
    if (canPop())
        pop();
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the transition view over the whole navigator.
    m_transition->setGeometry(rect());
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    // Escape only without modifiers, Left only with exactly Alt; Back with any modifiers.
    const bool back = (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
                      (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) ||
                      event->key() == Qt::Key_Back;
    if (!back) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The key is accepted so no parent acts on it; the returned task is not awaited.
    maybePop();
}
