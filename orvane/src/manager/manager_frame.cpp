#include "manager/manager_frame.h"

#include <QVBoxLayout>

ManagerFrame::ManagerFrame(QWidget *child) : m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

QWidget *ManagerFrame::child() const
{
    return m_child;
}
