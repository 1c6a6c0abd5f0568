#pragma once

// The screen of a signed-in user: the application's pages behind a navigation (the side bar on the desktop, a
// bottom bar in the mobile view), each page built the first time it is shown and kept, inside a navigator of its
// own so that pages it opens stay in the content area. In the mobile view a page change slides (when the setting
// asks for it); on the desktop the page changes at once. The customer-service page lies over the content as an
// overlay that fades in and out (180 ms) and takes no input while hidden. Back requests (Alt+Left, the system's
// back) pop the current page's own navigator, or else go to the application's back-or-exit handling; in the mobile
// view a back request while the overlay shows closes it. Escape closes the topmost layer (the overlay, else the
// page's search or pushed page) and otherwise does nothing: it never hides the window.

#include "enum/enum.h"
#include "models/view_state.h"
#include "providers/subscription.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

class AppSidebarContainer;
class CustomerServicePage;
class FadeCover;
class HomeBottomBar;
class Navigator;
class PageSlide;
class ProviderContainer;
class QStackedWidget;

class HomePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kOverlayFadeMs = 180;

    // On the application's container.
    explicit HomePage(QWidget *parent = nullptr);
    HomePage(ProviderContainer &container, QWidget *parent);

    // The navigator holding a label's page when the page has been built, else none.
    Navigator *builtPage(PageLabel label) const;
    int builtPageCount() const
    {
        return int(m_pages.size());
    }
    // The label of the page shown in the page area.
    std::optional<PageLabel> shownLabel() const
    {
        return m_shownLabel;
    }
    QWidget *customerServiceOverlay() const
    {
        return m_overlay;
    }
    CustomerServicePage *customerServicePage() const
    {
        return m_customerService;
    }
    double overlayOpacity() const
    {
        return m_overlayOpacity;
    }
    // A page change of the mobile view is sliding (with the setting to animate page changes on).
    bool isSliding() const
    {
        return !m_slide.isNull();
    }

    // The customer-service page's close action: hides the overlay and shows the dashboard.
    void closeCustomerService();
    // A back request (Alt+Left, the system's back).
    QCoro::Task<void> handleBack();

Q_SIGNALS:
    // The dashboard's sign-out has removed the session.
    void signedOut();
    // The overlay's fade has ended.
    void overlayFadeFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyNavigationState(const NavigationState &state);
    void focusDashboard();
    void showPage(PageLabel label);
    Navigator *pageNavigator(PageLabel label);
    QWidget *buildPage(PageLabel label, QWidget *parent);
    void fadeOverlay(bool visible);
    void setOverlayOpacity(double opacity);
    void restyle();

    ProviderContainer &m_container;
    AppSidebarContainer *m_sidebar;
    QWidget *m_content;
    QStackedWidget *m_pageArea;
    HomeBottomBar *m_bottomBar;
    QWidget *m_overlay;
    CustomerServicePage *m_customerService;
    FadeCover *m_fadeCover;
    double m_overlayOpacity = 0;
    bool m_overlayFadingIn = false;
    QVariantAnimation m_overlayFade;
    QHash<int, Navigator *> m_pages; // by PageLabel
    std::optional<NavigationState> m_state;
    std::optional<PageLabel> m_shownLabel;
    QPointer<PageSlide> m_slide;
    std::vector<Subscription> m_subscriptions;
};
