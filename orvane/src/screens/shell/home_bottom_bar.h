#pragma once

// The home shell's navigation bar in the mobile view: 80 high, one destination per navigation entry with its icon
// (24) and its catalogue label (label-medium, cut with an ellipsis), the selected one on a pill of the secondary
// container.

#include "models/navigation_item.h"

#include <QWidget>

#include <functional>

class HomeBottomBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 80;

    explicit HomeBottomBar(QWidget *parent = nullptr);

    void setItems(const QList<NavigationItem> &items, int currentIndex);
    void setOnSelected(std::function<void(PageLabel)> onSelected)
    {
        m_onSelected = std::move(onSelected);
    }
    int currentIndex() const
    {
        return m_currentIndex;
    }
    int count() const
    {
        return int(m_items.size());
    }
    QRect destinationRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<NavigationItem> m_items;
    int m_currentIndex = 0;
    std::function<void(PageLabel)> m_onSelected;
};
