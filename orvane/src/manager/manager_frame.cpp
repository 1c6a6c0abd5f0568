/*
 * Gives each frame a zero-margin, zero-spacing vertical layout so its one child fills it.
 */
#include "manager/manager_frame.h"

#include <QVBoxLayout>

ManagerFrame::ManagerFrame()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ManagerFrame::setChild(QWidget *child)
{
    layout()->addWidget(child);
}
