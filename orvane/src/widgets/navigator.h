#pragma once

// The page stack of a window: pages in a QStackedWidget, each pushed as a route that completes with the value
// it is popped with. On a mobile-wide view (600 or less) a route slides along the horizontal axis (300 ms,
// shared axis); otherwise it fades (200 ms). A page opened from a tile grows out of the tile's rectangle and
// shrinks back into it (the container transform, 300 ms). Transitions are painted from snapshots; the pages
// themselves stay still.
//
// A back request (`maybePop`: the app bar's back button, Escape or Alt+Left on a page) asks the page's pop scopes
// (CommonPopScope), innermost first; any of them may refuse it.

#include "common/completer.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;
class RouteTransitionView;

class Navigator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMobileMaxWidth = 600;

    // `root` is the first page; it cannot be popped. `setBackBlocked`, when given, writes the application's
    // back-block flag (SystemBackBlock).
    explicit Navigator(QWidget *root, QWidget *parent = nullptr, std::function<void(bool)> setBackBlocked = {});
    // The first page built in its place by `makeRoot`, which gets the page's parent. With an application style
    // sheet, every widget of a page moved into a window afterwards is styled again; a large page is best made here.
    Navigator(const std::function<QWidget *(QWidget *parent)> &makeRoot, QWidget *parent,
              std::function<void(bool)> setBackBlocked = {});
    ~Navigator() override;

    // The navigator holding `widget` (or `widget` itself), nearest first.
    static Navigator *of(const QWidget *widget);

    // Pushes `page` (the navigator takes it) with the route of the current view width; completes with the value
    // the page is popped with (an invalid QVariant when none, also when the navigator goes first: the awaiting code
    // checks that what it touches is still there).
    QCoro::Task<QVariant> push(QWidget *page);
    // Pushes `page` growing out of `tile` (a widget of a page below), which it shrinks back into when popped.
    QCoro::Task<QVariant> pushFromTile(QWidget *page, QWidget *tile);
    // Pops the top page with `result`; nothing on the root page.
    void pop(const QVariant &result = {});
    // Makes `page` the only page (the new root), fading over from the current one; every other page is deleted
    // later and the routes still open complete without a value, as when the navigator goes.
    void replaceAll(QWidget *page);
    // A back request: the top page's pop scope decides (it may pop the page itself); without one, pops.
    QCoro::Task<> maybePop();

    bool isMobile() const
    {
        return width() <= kMobileMaxWidth;
    }
    bool canPop() const;
    int depth() const;
    QWidget *currentPage() const;
    QWidget *pageOf(const QWidget *widget) const;
    bool isAnimating() const;
    const std::function<void(bool)> &backBlockWriter() const
    {
        return m_setBackBlocked;
    }

Q_SIGNALS:
    void currentPageChanged(QWidget *page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Route;
    QCoro::Task<QVariant> pushRoute(QWidget *page, QPointer<QWidget> tile);
    static void completeWithoutValue(QList<std::shared_ptr<Route>> routes);
    QWidget *pageBelowTop() const;

    QStackedWidget *m_stack;
    RouteTransitionView *m_transition;
    std::function<void(bool)> m_setBackBlocked;
    QList<std::shared_ptr<Route>> m_routes; // one per page above the root
};
