/*
 * Makes a page whose widgets sit one below another between two equal stretches, which centres them
 * vertically, with 24 px margins and 16 px spacing.
 */
#include "screens/common/centred_column.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget *centredColumn(std::initializer_list<QWidget *> children)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    for (QWidget *child : children) {
        auto *label = qobject_cast<QLabel *>(child);
        // Wrapping labels get no alignment, so they fill the width; every other widget is centred
        // horizontally.
        column->addWidget(child, 0, label && label->wordWrap() ? Qt::Alignment() : Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}
