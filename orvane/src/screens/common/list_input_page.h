#pragma once

// A page that edits an ordered list of unique texts: add (the add dialog, refusing a text that is there
// already), edit by a tap, reorder by dragging (long press), select with the check boxes (a tap then toggles),
// delete the selection, select all (again: none), and reset to the list the page opened with (after a
// confirmation; offered only while the list differs and nothing is selected). Leaving the page (back button,
// Escape, Alt+Left) first clears a selection; otherwise the page pops with the current list, which is the
// result of its push. The selection lives in the selected-items cell under the page's own id, dropped with the
// page.

#include "providers/subscription.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class CommonScaffold;
class ProviderContainer;
class ReorderableColumn;
class QScrollArea;
class QStackedLayout;

class ListInputPage : public QWidget
{
    Q_OBJECT
public:
    // `titleBuilder` makes the view of an entry; a plain label when none.
    ListInputPage(ProviderContainer &container, const QString &title, const QStringList &items,
                  std::function<QWidget *(const QString &)> titleBuilder = {}, QWidget *parent = nullptr);

    QStringList items() const
    {
        return m_items;
    }
    QSet<QString> selection() const;
    QString pageId() const
    {
        return m_pageId;
    }
    CommonScaffold *scaffold() const
    {
        return m_scaffold;
    }

    // The page's operations (the buttons, taps and drags call them).
    void handleAddOrEdit(std::optional<QString> entry);
    void handleSelected(const QString &entry);
    void handleSelectAll();
    void handleDelete();
    void handleReset();
    void handleReorder(int oldIndex, int newIndex);

private:
    void setItems(QStringList items);
    void setSelection(const QSet<QString> &selection);
    void rebuildRows();
    void rebuildActions();
    QWidget *buildItem(int index, bool isSelecting, bool isSelected, const QString &entry, bool isDecorator);
    std::optional<QString> uniqueValidator(const QString &text, const std::optional<QString> &editing) const;

    ProviderContainer &m_container;
    std::function<QWidget *(const QString &)> m_titleBuilder;
    QStringList m_items;
    const QStringList m_originItems;
    const QString m_pageId;
    CommonScaffold *m_scaffold;
    QStackedLayout *m_body;
    QScrollArea *m_scroll;
    ReorderableColumn *m_column;
    QWidget *m_empty;
    Subscription m_selection;
};
