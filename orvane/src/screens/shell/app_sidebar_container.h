#pragma once

// The desktop navigation sidebar beside the home shell's pages: the brand, the navigation entries as a rail and the
// version. In the mobile view only the page is shown. Selecting an entry shows its page (customer service as its
// overlay); after every layout of the page the width the sidebar takes is stored in sideWidthProvider.

#include "models/view_state.h"

#include <QWidget>

#include <optional>

class ProviderContainer;
class QListWidget;

class AppSidebarContainer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sidebarWidth = 220;

    AppSidebarContainer(QWidget *child, ProviderContainer &container, const QString &version,
                        QWidget *parent = nullptr);

    // The navigation state to show; the home shell passes every new value of navigationStateProvider.
    void setNavigationState(const NavigationState &state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void select(int row);
    void storeSideWidth();
    // Colours and type follow the theme: the bar and the rail's entries are restyled on its change.
    void restyle();
    void refillRail();

    ProviderContainer &m_container;
    QWidget *m_child;
    QWidget *m_sidebar;
    QListWidget *m_rail;
    std::optional<NavigationState> m_state;
};
