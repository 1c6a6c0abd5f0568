#pragma once

// The rows of the list input page. CommonInputListItem: the title and a trailing part on the filled card colours
// (the selected ones when selected), the rows of a list forming one block with rounded ends (radius 24 at the
// top of the first and the bottom of the last row), an indented divider below every row but the last.
// CommonSelectedInputListItem adds the round check box: a tap toggles the row while something is selected,
// and edits it otherwise. A decorator row (the lifted copy while dragging) has square corners, no divider and
// no tap.

#include <QWidget>

#include <functional>

class CommonCheckBox;

class CommonInputListItem : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        bool isDecorator = false;
        bool isFirst = false;
        bool isLast = false;
        bool isSelected = false;
        std::function<void()> onPressed;
    };

    CommonInputListItem(QWidget *title, QWidget *trailing, Options options, QWidget *parent = nullptr);
    const Options &options() const
    {
        return m_options;
    }
    // The rounded ends of the row's place in the block (while a reorder moves the rows).
    void setEnds(bool isFirst, bool isLast);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Options m_options;
    bool m_pressed = false;
};

class CommonSelectedInputListItem : public CommonInputListItem
{
    Q_OBJECT
public:
    struct Selection
    {
        bool isSelected = false;
        bool isSelecting = false;
        bool isFirst = false;
        bool isLast = false;
        bool isDecorator = false;
        std::function<void()> onSelected;
        std::function<void()> onTap;
    };

    CommonSelectedInputListItem(QWidget *title, Selection selection, QWidget *parent = nullptr);
    CommonCheckBox *checkBox() const
    {
        return m_check;
    }

private:
    CommonSelectedInputListItem(QWidget *title, CommonCheckBox *check, const Selection &selection, QWidget *parent);
    CommonCheckBox *m_check;
};
