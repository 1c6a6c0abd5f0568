#pragma once

// The one list tile of settings and option lists. Its behaviour comes from its delegate, chosen by type:
// - Delegate: a tap runs the item's tap action;
// - SwitchDelegate: a trailing switch; the switch reports its new value, a tap elsewhere the negated value;
// - RadioDelegate: a leading radio mark, selected when its value is the group's value; a tap runs its action;
// - OptionsDelegate: a tap opens the options dialog and passes its result (none when dismissed) on;
// - OpenDelegate: a tap opens the page (growing out of the tile on a mobile-wide view, pushed as a page
//   otherwise) and passes the page's result on when it is popped.
// Tiles are values: a host that changes a delegate's value gives the tile a new delegate (setDelegate).
// Enter or Space on a focused tile taps it. Assistive technology reads a tile by its title, with the role and state
// its delegate gives it (list_item_accessible.h).

#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QHBoxLayout;

struct Delegate
{
};

struct SwitchDelegate
{
    bool value = false;
    std::function<void(bool)> onChanged;
};

struct RadioDelegate
{
    QVariant value;
    QVariant groupValue;
    std::function<void()> onTap;
};

struct OptionsDelegate
{
    QVariantList options;
    QString title;
    QVariant value;
    std::function<QString(const QVariant &)> textBuilder;
    // An invalid QVariant when the dialog was dismissed without a choice.
    std::function<void(const QVariant &)> onChanged;
};

struct OpenDelegate
{
    std::function<QWidget *()> page;
    std::function<void(const QVariant &)> onChanged;
};

using ListItemDelegate = std::variant<Delegate, SwitchDelegate, RadioDelegate, OptionsDelegate, OpenDelegate>;

class ListItem : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString subtitle;
        ListItemDelegate delegate = Delegate{};
        // The toolkit tile's own: 16 left, 24 right.
        std::optional<QMargins> contentPadding;
        std::optional<int> horizontalTitleGap; // 16 when none
        int minVerticalPadding = 8;
        std::optional<int> minTileHeight;
        std::function<void()> onTap; // the plain delegate only
    };

    ListItem(QWidget *title, Options options, QWidget *parent = nullptr);
    ListItem(const QString &title, Options options, QWidget *parent = nullptr);

    void setDelegate(ListItemDelegate delegate);
    const ListItemDelegate &delegate() const
    {
        return m_options.delegate;
    }
    // Runs the tile's tap for its delegate.
    void tap();
    // A tap does something: every delegate but the plain one without a tap action.
    bool isTappable() const;
    QWidget *leading() const
    {
        return m_leading;
    }
    QWidget *trailing() const
    {
        return m_trailing;
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuildParts();
    void openOptions(OptionsDelegate delegate);
    void openPage(OpenDelegate delegate);

    Options m_options;
    QHBoxLayout *m_row;
    QWidget *m_leading = nullptr;
    QWidget *m_trailing = nullptr;
    bool m_pressed = false;
};

// A section's title: label-large, weight 600, in the on-surface-variant colour at 80 %, with its actions at the
// end (genActions), padded 16/24/8/8 (scaled down with the text scale).
class ListHeader : public QWidget
{
    Q_OBJECT
public:
    ListHeader(const QString &title, QList<QWidget *> actions = {}, QWidget *parent = nullptr);
};

// The items in a column with a divider between each two.
QWidget *generateSection(const QList<QWidget *> &items);
// A titled section: the header (only when there are items), then the items on filled cards 2 apart, the
// whole block rounded (18).
QWidget *generateSectionV2(const QList<QWidget *> &items, const QString &title);
// The items in a scrolling column with 16 below the last.
QWidget *generateListView(const QList<QWidget *> &items);
