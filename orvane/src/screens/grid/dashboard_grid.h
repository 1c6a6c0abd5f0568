#pragma once

// The dashboard's card grid: the effective card list (stored order) laid out in max(8, 4 x ceil(content width /
// 280)) columns, 14 apart. Its edit mode shows the cards in the editable grid (reorder by dragging, delete
// buttons), an add button while cards can be added (it opens the add sheet) and a save button; every change of
// the grid is saved to the stored card list at once, leaving saves once more. Nothing in the interface enters
// the edit mode: handleUpdateIsEdit() does, from a test. Works only while shown.

#include "enum/enum.h"
#include "screens/grid/live_card.h"
#include "widgets/super_grid.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <memory>

class AddDashboardWidgetModal;
class CommonPopScope;
class GridLayout;
class IconButton;
class SystemBackBlock;

class DashboardGrid : public LiveCard
{
    Q_OBJECT
public:
    explicit DashboardGrid(ProviderContainer &container, QWidget *parent = nullptr);
    ~DashboardGrid() override;

    static int columnCount(double contentWidth);

    bool isEditing() const
    {
        return m_editing;
    }
    // Saves when editing, then enters or leaves the edit mode.
    QCoro::Task<void> handleUpdateIsEdit();
    // Stores the editable grid's order (after its running reorder settles).
    QCoro::Task<void> handleSave();
    // Opens the add sheet; completes when it closes.
    QCoro::Task<void> showAddWidgetsModal();

    // The cards shown, in order.
    QList<DashboardWidget> shownCards() const;
    // The cards the add sheet offers, in enumeration order.
    QList<DashboardWidget> addableCards() const;
    SuperGrid *editGrid() const
    {
        return m_superGrid;
    }
    IconButton *addButton() const
    {
        return m_add;
    }

protected:
    std::vector<Subscription> watch() override;

private:
    void showState(const QList<DashboardWidget> &stored, double contentWidth);
    void buildNormal();
    void buildEdit();
    void clearBody();
    void refreshAddable();
    void addCard(DashboardWidget value);

    QWidget *m_actions;
    IconButton *m_add;
    IconButton *m_save;
    QWidget *m_body;
    GridLayout *m_normal = nullptr;
    QPointer<SuperGrid> m_superGrid;
    QPointer<AddDashboardWidgetModal> m_sheet;
    QHash<QWidget *, DashboardWidget> m_cardValues;
    QList<DashboardWidget> m_shown;
    int m_columns = 8;
    bool m_editing = false;
    std::unique_ptr<CommonPopScope> m_popScope;
    std::unique_ptr<SystemBackBlock> m_backBlock;
};
