/*
 * Edits a list of texts kept in m_items, compared with m_originItems to decide whether reset is
 * offered. The selection lives in a provider cell keyed by m_pageId. Its listener rebuilds both
 * the rows and the scaffold's actions, and setItems does the same, so both are rebuilt from the
 * current state rather than patched. buildItem makes the rows of the column and also the row the
 * ReorderableColumn shows while dragging. The dialog flows run as immediately started coroutines
 * that check a QPointer before touching the page.
 */
#include "screens/common/list_input_page.h"

#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "widgets/add_dialog.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/common_dialog.h"
#include "widgets/empty_states.h"
#include "widgets/input_list_item.h"
#include "widgets/navigator.h"
#include "widgets/pop_scope.h"
#include "widgets/reorderable_column.h"
#include "widgets/scaffold.h"
#include "widgets/scroll_helpers.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The default view of an entry: a plain-text, wrapping label whose font follows the theme's
// bodyLarge role, with the connection tied to the label.
QWidget *plainTitle(const QString &entry)
{
    auto *label = new QLabel(entry);
    label->setTextFormat(Qt::PlainText);
    const auto restyle = [label] { label->setFont(Theme::current().text(TypeRole::bodyLarge).font); };
    QObject::connect(&Theme::current(), &Theme::changed, label, restyle);
    restyle();
    label->setWordWrap(true);
    return label;
}

} // namespace

ListInputPage::ListInputPage(ProviderContainer &container, const QString &title, const QStringList &items,
                             std::function<QWidget *(const QString &)> titleBuilder, QWidget *parent)
    : QWidget(parent), m_container(container),
      m_titleBuilder(titleBuilder ? std::move(titleBuilder) : std::function<QWidget *(const QString &)>(plainTitle)),
      m_items(items), m_originItems(items), m_pageId(utils().id())
{
    setObjectName(QStringLiteral("listInputPage"));
    auto *bodyWidget = new QWidget;
    m_body = new QStackedLayout(bodyWidget);
    m_column = new ReorderableColumn([this](int from, int to) { handleReorder(from, to); },
                                     [this](int index) {
                                         // The second callback builds the dragged row (isDecorator
                                         // true) from the selection as it is when the drag starts.
                                         return buildItem(index, !selection().isEmpty(),
                                                          selection().contains(m_items[index]), m_items[index], true);
                                     });
    m_column->setPadding(QMargins(16, 16, 16, 80));
    m_column->setBlock(
        24, [] { return CommonCard::backgroundColor(Theme::current().scheme(), CommonCardType::filled, false); },
        [](QWidget *row, bool isFirst, bool isLast) {
            // Only CommonInputListItem rows learn whether they open or close a block; other rows
            // are left alone.
            if (auto *item = qobject_cast<CommonInputListItem *>(row))
                item->setEnds(isFirst, isLast);
        });
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("listScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_column);
    BaseScrollBehavior::install(m_scroll);
    m_empty = new NullStatus(appLocalizations().noData(), new StarIllustration(StarIllustration::Kind::data));
    m_empty->setObjectName(QStringLiteral("emptyState"));
    // The stacked layout holds the scroll area and the empty state; rebuildRows chooses between
    // them.
    m_body->addWidget(m_scroll);
    m_body->addWidget(m_empty);

    m_scaffold = new CommonScaffold(bodyWidget, {.title = title});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // Leaving asks the page: a selection is cleared first; otherwise the page pops itself with its list.
    new CommonPopScope(this, [this]() -> QCoro::Task<bool> {
        if (!selection().isEmpty()) {
            setSelection({});
            co_return false;
        }
        // Both branches answer false. With nothing selected the page pops itself, passing the list
        // as its result, but only while it is the navigator's current page.
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this)
            navigator->pop(QVariant(m_items));
        co_return false;
    });

    // The new value is ignored; both rebuilds read the cell again through selection().
    m_selection = container.listen(selectedItemsProvider(m_pageId), [this](const QSet<QString> &) {
        rebuildRows();
        rebuildActions();
    });
    rebuildRows();
    rebuildActions();
}

QSet<QString> ListInputPage::selection() const
{
    return m_container.read(selectedItemsProvider(m_pageId));
}

void ListInputPage::setSelection(const QSet<QString> &selection)
{
    m_container.notifier(selectedItemsProvider(m_pageId)).setState(selection);
}

void ListInputPage::setItems(QStringList items)
{
    m_items = std::move(items);
    rebuildRows();
    rebuildActions();
}

void ListInputPage::rebuildActions()
{
    const bool selecting = !selection().isEmpty();
    QList<QWidget *> actions;
    // With something selected the actions are delete and select-all. Otherwise they are add, plus
    // reset only while the list differs from the one the page opened with. For example, opened
    // with [a, b], adding c shows reset, and deleting c again hides it, since the lists compare
    // equal.
    if (selecting || m_items != m_originItems) {
        auto *button = new IconButton(selecting ? Icons::deleteIcon : Icons::replay);
        button->setObjectName(selecting ? QStringLiteral("deleteButton") : QStringLiteral("resetButton"));
        button->setToolTip(selecting ? QStringLiteral("删除") : appLocalizations().reset());
        button->setStyle(IconButton::Style::tonal);
        button->setCompact(true);
        connect(button, &QAbstractButton::clicked, this,
                selecting ? &ListInputPage::handleDelete : &ListInputPage::handleReset);
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 2, 0);
        row->addWidget(button);
        actions.append(holder);
    }
    auto *main = new CommonButton(selecting ? appLocalizations().selectAll() : appLocalizations().add(),
                                  selecting ? CommonButton::Kind::filled : CommonButton::Kind::tonal);
    main->setObjectName(selecting ? QStringLiteral("selectAllButton") : QStringLiteral("addButton"));
    main->setCompact(true);
    if (selecting)
        connect(main, &QAbstractButton::clicked, this, &ListInputPage::handleSelectAll);
    else
        connect(main, &QAbstractButton::clicked, this, [this] { handleAddOrEdit(std::nullopt); });
    actions.append(main);
    m_scaffold->setActions(actions);
}

QWidget *ListInputPage::buildItem(int index, bool isSelecting, bool isSelected, const QString &entry, bool isDecorator)
{
    // isFirst and isLast come from the index and the list's size; with three items, index 2 is
    // last. The callbacks capture the entry's text, not its index.
    auto *item =
        new CommonSelectedInputListItem(m_titleBuilder(entry), {.isSelected = isSelected,
                                                                .isSelecting = isSelecting,
                                                                .isFirst = index == 0,
                                                                .isLast = index + 1 == m_items.size(),
                                                                .isDecorator = isDecorator,
                                                                .onSelected = [this, entry] { handleSelected(entry); },
                                                                .onTap = [this, entry] { handleAddOrEdit(entry); }});
    item->setProperty("entry", entry);
    return item;
}

void ListInputPage::rebuildRows()
{
    // An empty list shows the empty state, but the column is still given its (empty) rows.
    m_body->setCurrentWidget(m_items.isEmpty() ? m_empty : m_scroll);
    const QSet<QString> selected = selection();
    QList<QWidget *> rows;
    for (int i = 0; i < m_items.size(); ++i)
        rows.append(buildItem(i, !selected.isEmpty(), selected.contains(m_items[i]), m_items[i], false));
    m_column->setRows(rows);
}

std::optional<QString> ListInputPage::uniqueValidator(const QString &text, const std::optional<QString> &editing) const
{
    // nullopt accepts the text. Given the list [a, b] and editing a, "a" and "c" are accepted and
    // "b" is refused; when adding, "a" is refused.
    if (!m_items.contains(text) || (editing && text == *editing))
        return std::nullopt;
    return appLocalizations().existsTip(appLocalizations().value());
}

void ListInputPage::handleAddOrEdit(std::optional<QString> entry)
{
    const Field field{.label = appLocalizations().value(),
                      .value = entry.value_or(QString()),
                      .validator = [this, entry](const QString &text) { return uniqueValidator(text, entry); }};
    const QString title = entry ? appLocalizations().edit() : appLocalizations().add();
    // The lambda captures nothing and takes its arguments by value, so they live in the coroutine
    // frame after the temporary lambda is gone.
    [](QPointer<ListInputPage> self, QString title, Field field, std::optional<QString> entry) -> QCoro::Task<> {
        const QVariant result = co_await showAddDialog(self, title, field);
        // An invalid result means the dialog closed without a value.
        if (!self || !result.isValid())
            co_return;
        QStringList items = self->m_items;
        if (entry) {
            // If the edited entry was removed while the dialog was open, nothing is replaced.
            const auto at = items.indexOf(*entry);
            if (at >= 0)
                items[at] = result.toString();
        } else {
            items.append(result.toString());
        }
        self->setItems(items);
    }(this, title, field, entry);
}

void ListInputPage::handleSelected(const QString &entry)
{
    QSet<QString> next = selection();
    // Toggles the entry: remove returns false when it was absent, and then it is added.
    if (!next.remove(entry))
        next.insert(entry);
    setSelection(next);
}

void ListInputPage::handleSelectAll()
{
    const QSet<QString> all(m_items.begin(), m_items.end());
    // Given [a, b] with {a} selected, this gives {a, b}; pressed again, the empty set. With an
    // empty list, all is empty, contains is true, and the selection becomes empty.
    setSelection(selection().contains(all) ? QSet<QString>() : all);
}

void ListInputPage::handleDelete()
{
    const QSet<QString> selected = selection();
    QStringList kept;
    for (const QString &item : std::as_const(m_items))
        if (!selected.contains(item))
            kept.append(item);
    m_items = kept;
    // Nothing selected means the cell is not written here, so the page rebuilds itself directly.
    if (selected.isEmpty()) {
        rebuildRows();
        rebuildActions();
    } else {
        setSelection({}); // the selection's listener rebuilds
    }
}

void ListInputPage::handleReset()
{
    [](QPointer<ListInputPage> self) -> QCoro::Task<> {
        // A dismissed dialog gives a value whose toBool is false, so the list stays as it is.
        const QVariant confirmed = co_await showMessageDialog(self, appLocalizations().resetPageChangesTip());
        if (self && confirmed.toBool())
            self->setItems(self->m_originItems);
    }(this);
}

void ListInputPage::handleReorder(int oldIndex, int newIndex)
{
    // newIndex counts positions before the removal, and takeAt shifts later items left by one. For
    // example, in [a, b, c], moving a from 0 to 2 becomes index 1: taking a leaves [b, c], and
    // inserting gives [b, a, c].
    if (oldIndex < newIndex)
        --newIndex;
    QStringList items = m_items;
    const QString entry = items.takeAt(oldIndex);
    items.insert(newIndex, entry);
    setItems(items);
}
