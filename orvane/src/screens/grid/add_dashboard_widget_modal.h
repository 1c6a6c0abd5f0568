#pragma once

// The body of the dashboard's add sheet: the cards that can be added, each at its span in a grid of 8 columns
// (spacing 16), shown deaf to input under an add button at its upper right corner (8 beyond it).

#include "enum/enum.h"

#include <QList>
#include <QWidget>

#include <functional>

class GridLayout;
class ProviderContainer;

class AddDashboardWidgetModal : public QWidget
{
    Q_OBJECT
public:
    AddDashboardWidgetModal(ProviderContainer &container, QList<DashboardWidget> items,
                            std::function<void(DashboardWidget)> onAdd, QWidget *parent = nullptr);

    // The offered cards changed (a card was added and saved): shown afresh.
    void setItems(const QList<DashboardWidget> &items);
    QList<DashboardWidget> items() const
    {
        return m_items;
    }

private:
    ProviderContainer &m_container;
    std::function<void(DashboardWidget)> m_onAdd;
    QList<DashboardWidget> m_items;
    QWidget *m_content;
    GridLayout *m_grid;
};
