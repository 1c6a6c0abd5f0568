#pragma once

#include <QWidget>

// A manager element of the root: it shows its child filling itself and lives as long as the child is shown.
class ManagerFrame : public QWidget
{
public:
    explicit ManagerFrame(QWidget *child);

    QWidget *child() const;

private:
    QWidget *m_child;
};

// The outermost wrapper; shows its child unchanged.
class AppEnvManager : public ManagerFrame
{
public:
    using ManagerFrame::ManagerFrame;
};
