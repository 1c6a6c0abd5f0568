#pragma once

// Items left to right at their size hints, wrapping onto a new line when the next one would not fit; a gap
// between items and between lines. Its height follows its width.

#include <QLayout>

class WrapLayout : public QLayout
{
    Q_OBJECT
public:
    WrapLayout(int spacing, int runSpacing, QWidget *parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (only measuring unless `apply`); returns the height used.
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_runSpacing;
};
